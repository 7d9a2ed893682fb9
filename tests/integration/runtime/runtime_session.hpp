#pragma once

// Runs the real kavlo-local as a child the way the shell does, for the runtime's tests.

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"
#include "support/runtime_protocol.hpp"

namespace kavlo_local {

namespace fs = std::filesystem;
namespace protocol = support::runtime_protocol;

inline const fs::path kRuntime = KAVLO_LOCAL_PATH;
inline const std::string kAddressPrefix =
    std::string(protocol::kAnnounced) + "http://" + protocol::kLoopback + ":";
// A refusing session's first line up to its reason.
inline const std::string kNotCreated = std::string(protocol::kNotCreated) + " ";
inline const std::string kNotOpened = std::string(protocol::kNotOpened) + " ";

// One session run: the child, its first output line and, once announced, its port.
class Session {
 public:
  // Starts kavlo-local with `arguments`, "--port 0 --parent-stdin", and
  // KAVLO_FAMILY_DESTINATION set to `family_file` when given, and `environment` besides.
  // Reads the first line. A `wrapper` (a tracer, say) runs the runtime as its own last
  // arguments.
  explicit Session(std::vector<std::string> arguments,
                   std::optional<fs::path> family_file = std::nullopt,
                   std::vector<std::string> wrapper = {},
                   std::vector<std::pair<std::string, std::string>> environment = {});
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  const std::string& first_line() const { return m_first_line; }
  bool announced() const { return m_port > 0; }
  int port() const { return m_port; }

  // Closes the runtime's standard input and waits up to `timeout` for it to end.
  std::optional<int> close_input_and_wait(std::chrono::milliseconds timeout);

 private:
  std::optional<support::Child> m_child;
  support::UniqueFd m_out;
  std::string m_first_line;
  int m_port = 0;
};

// The child's exit status once it ends within `timeout`.
std::optional<int> wait_for_exit(support::Child& child, std::chrono::milliseconds timeout);

std::string read_text(const fs::path& path);

// Large fonts take a while to list or compile in sanitizer builds.
inline constexpr time_t kReplySeconds = 120;

// The JSON answer of a GET on the runtime, or null when it does not answer 200.
nlohmann::json get_json(int port, const std::string& path);

// Every file under `folder` with its bytes, and every folder, by relative path.
std::map<std::string, std::string> tree(const fs::path& folder);

// Runs protocol::kInspectImport on `source`. With a kind, expects it printed and status 0; without,
// a failure that prints nothing and names each of `error_parts` on standard error.
void expect_inspection(const fs::path& source, const std::string& kind,
                       const std::vector<std::string>& error_parts = {});

}  // namespace kavlo_local

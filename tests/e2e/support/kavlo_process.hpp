#pragma once

// Runs the real kavlo-e2e binary on the test's display and talks to its test-control socket.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/fd.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo::e2e {

using Json = nlohmann::json;

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Launch {
  // A home of its own keeps window state and local storage apart from other runs; passing the
  // same home again is a restart.
  std::filesystem::path home;
  // Without DBUS_SESSION_BUS_ADDRESS here, the run gets a session bus of its own: kavlo is one
  // instance per session, and the tests run side by side.
  Environment env;
  // The program to run; kavlo-e2e of the build when empty. A copy of it beside resources of the
  // test's own finds those instead of the build's.
  std::filesystem::path program{};
  // Arguments after the program's name: the projects it is asked to open.
  std::vector<std::string> arguments{};
};

class KavloProcess {
 public:
  // Starts kavlo-e2e and waits until its control socket answers.
  explicit KavloProcess(Launch launch);
  ~KavloProcess();

  // Sends one request and returns its answer; fails the test on a broken channel.
  Json request(const Json& message);

  // The state of every window; a window by label.
  Json state();
  std::optional<Json> window(const std::string& label);

  // Evaluates a script in a view; {"value":…} or {"rejected":…}.
  Json eval(const std::string& view, const std::string& script);
  // Runs `body` as the body of an async function in a view; {"value": what it returns} or
  // {"rejected":…}. It evaluates no string, so it also drives pages whose policy forbids eval.
  Json call(const std::string& view, const std::string& body);

  // Waits until the condition on the state holds (checked every 50 ms, up to `limit`).
  template <typename Condition>
  bool wait_for(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      pause(std::chrono::milliseconds(50));
    }
    return condition();
  }

  // Waits for the process to end by itself and returns its exit status.
  std::optional<int> wait_exit(std::chrono::seconds limit = std::chrono::seconds(20));

  pid_t pid() { return m_child ? m_child->pid() : -1; }

  // What kavlo-e2e was started with besides its control socket: a start with these is a second
  // start in the same user session.
  const Environment& environment() const { return m_environment; }

  // Waits until the program closes its control channel as it replaces itself with a new program
  // (a restart keeps the process and the socket's path), then connects to the new one; false
  // when either does not happen in time.
  bool reconnect(std::chrono::seconds limit = std::chrono::seconds(20));

 private:
  static void pause(std::chrono::milliseconds ms);
  bool connect();

  support::TempDir m_socket_dir;
  std::string m_socket_path;
  std::optional<support::Child> m_bus;  // the private session bus, when the run has one
  Environment m_environment;
  std::optional<support::Child> m_child;
  support::UniqueFd m_socket;
  std::string m_buffer;
};

// Waits until the script evaluates to true in the view.
bool script_true(KavloProcess& kavlo, const std::string& view, const std::string& script,
                 std::chrono::seconds limit = std::chrono::seconds(20));

// Waits until a launcher page has loaded and its bridge is there. The limit only guards against a
// page that never comes: a start beside other tests on two cores can take many times as long
// as on an idle machine.
bool page_ready(KavloProcess& kavlo, const std::string& view = "launcher",
                std::chrono::seconds limit = std::chrono::seconds(60));

// Whether the window shows a view with this label.
bool has_view(KavloProcess& kavlo, const std::string& window, const std::string& label);

// Waits until the installed menu bar offers the item enabled.
bool menu_enabled(KavloProcess& kavlo, const std::string& id);

// The label of the editor view in a window (the first launcher window unless named), when it has
// one.
std::optional<std::string> editor_view(KavloProcess& kavlo, const std::string& window = "launcher");

// The X window whose title is exactly `title`, once it is shown; empty when none came.
std::string window_titled(KavloProcess& kavlo, const std::string& title);

// A new temporary home folder for a run.
support::TempDir new_home();

// An environment for runs in `home` with no session bus: the instances of such a user session
// meet through a runtime folder of their own under `home`.
Environment without_bus(const std::filesystem::path& home);

// Runs a program (xdotool, import) to completion; its standard output.
std::string run_tool(const std::vector<std::string>& argv);

// Where e2e tests keep their screenshots.
std::filesystem::path artifacts_dir();

}  // namespace kavlo::e2e

/*
 * Starts the runtime as a child process and gives tests the means to watch it from outside. A
 * Session spawns it, waits for its first line and takes the port from that line; tests then send
 * HTTP requests to that port, for example through get_json. Closing the child's input and waiting
 * shows whether it exits by itself, and the destructor kills it if it has not. The inspection
 * check needs no Session: it runs the program once to its end and judges exit status and output.
 */
#include "runtime_session.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "read_line.hpp"

namespace kavlo_local {

namespace {

// Only a guard against a runtime that never speaks: imports of large fonts before the first line
// take many seconds under the sanitizers on a busy machine (a variable font of 2,500 glyphs is
// written as three masters and read back twice: four minutes in a sanitizer build).
constexpr auto kFirstLineTimeout = std::chrono::seconds(600);

}  // namespace

// Failure is not thrown: first_line() then holds the spawn error or whatever the runtime printed,
// for the test to show.
Session::Session(std::vector<std::string> arguments, std::optional<fs::path> family_file,
                 std::vector<std::string> wrapper,
                 std::vector<std::pair<std::string, std::string>> environment) {
  support::SpawnOptions options;
  options.argv = std::move(wrapper);
  // A wrapper comes first in the command line, so it is the program started and receives the
  // runtime and its arguments.
  options.argv.push_back(kRuntime.string());
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  // Port 0 lets the system pick a free port, so sessions can run side by side; the real one is
  // read from the first line.
  options.argv.insert(options.argv.end(), {protocol::kPort, "0", protocol::kParentStdin});
  options.env_set = std::move(environment);
  if (family_file) options.env_set.emplace_back(protocol::kFamilyVariable, family_file->string());
  options.in = support::Stdio::kPipe;
  options.out = support::Stdio::kPipe;
  auto child = support::spawn(options);
  if (!child) {
    m_first_line = "spawn failed: " + child.error();
    return;
  }
  m_child.emplace(std::move(*child));
  m_out = m_child->take_stdout();
  m_first_line = support::testing::read_line(m_out.get(), kFirstLineTimeout);
  std::string_view line = m_first_line;
  if (line.rfind(kAddressPrefix, 0) == 0 && line.back() == '/') {
    // stoi stops at the closing slash, so "43210/" after the prefix gives 43210.
    m_port = std::stoi(std::string(line.substr(kAddressPrefix.size())));
  }
}

Session::~Session() {
  if (m_child && !m_child->exited()) m_child->kill_and_reap();
}

std::optional<int> Session::close_input_and_wait(std::chrono::milliseconds timeout) {
  if (!m_child) return std::nullopt;
  m_child->stdin_pipe().reset();
  return wait_for_exit(*m_child, timeout);
}

// Returns nothing on timeout or when waiting fails. The deadline is checked after the child, so
// even a zero timeout looks once.
std::optional<int> wait_for_exit(support::Child& child, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto status = child.try_wait();
    if (!status) return std::nullopt;
    if (*status) return **status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Gives null without a 200 reply, and a discarded value when the body is not JSON.
nlohmann::json get_json(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(kReplySeconds, 0);
  auto response = client.Get(path);
  if (!response || response->status != 200) return nullptr;
  return nlohmann::json::parse(response->body, nullptr, false);
}

std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_regular_file()) files[name] = read_text(entry.path());
    // The trailing slash keeps empty folders in the result and tells them from empty files.
    if (entry.is_directory()) files[name + "/"] = "";
  }
  return files;
}

// An empty `kind` means the inspection must fail, with a message on standard error and nothing on
// standard output.
void expect_inspection(const fs::path& source, const std::string& kind,
                       const std::vector<std::string>& error_parts) {
  auto run = support::run_captured({kRuntime.string(), protocol::kInspectImport, source.string()});
  ASSERT_TRUE(run) << run.error();
  if (!kind.empty()) {
    EXPECT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(run->out, kind + "\n");
    return;
  }
  EXPECT_NE(run->status, 0);
  EXPECT_EQ(run->out, "");
  EXPECT_NE(run->err, "");
  for (const auto& part : error_parts) {
    EXPECT_NE(run->err.find(part), std::string::npos) << run->err;
  }
}

}  // namespace kavlo_local

/*
 * Runs the program under test as a child with its own home directory and, unless the caller names
 * one, its own session bus, and drives it through a control socket. Construction starts the bus,
 * then the program, then retries until the socket accepts; a failure is recorded in the running
 * test and leaves an object whose requests answer with an error. State, eval and call all go
 * through request(), which sends one JSON line and waits for one line back, so requests on an
 * object must not overlap. The free helpers query or poll through the same channel, apart from
 * those that prepare directories or run outside tools.
 */
#include "kavlo_process.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "read_line.hpp"

namespace kavlo::e2e {

namespace {
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kAnswerLimit = std::chrono::seconds(60);

bool names(const Environment& env, const std::string& variable) {
  for (const auto& [name, value] : env) {
    if (name == variable) return true;
  }
  return false;
}
}  // namespace

bool script_true(KavloProcess& kavlo, const std::string& view, const std::string& script,
                 std::chrono::seconds limit) {
  // An answer without a value, such as an error or a rejection, counts as false and is tried
  // again. Only a JSON true ends the wait; a merely truthy result like 1 does not.
  return kavlo.wait_for(
      [&] { return kavlo.eval(view, script).value("value", Json(false)) == Json(true); }, limit);
}

bool page_ready(KavloProcess& kavlo, const std::string& view, std::chrono::seconds limit) {
  // The double negation matters: it turns the object into the boolean that script_true insists on.
  return script_true(kavlo, view, "document.readyState === 'complete' && !!window.kavlo", limit);
}

bool has_view(KavloProcess& kavlo, const std::string& window, const std::string& label) {
  auto found = kavlo.window(window);
  if (!found) return false;
  for (const auto& view : (*found)["views"]) {
    if (view["label"] == label) return true;
  }
  return false;
}

// Waits for the item to be both present and enabled; a missing item, a disabled one or a failed
// request just means another try.
bool menu_enabled(KavloProcess& kavlo, const std::string& id) {
  return kavlo.wait_for([&] {
    for (const auto& item : kavlo.request({{"op", "menubar"}}).value("items", Json::array())) {
      if (item["id"] == id) return item["enabled"] == true;
    }
    return false;
  });
}

std::optional<std::string> editor_view(KavloProcess& kavlo, const std::string& label) {
  auto window = kavlo.window(label);
  if (!window) return std::nullopt;
  for (const auto& view : (*window)["views"]) {
    // With position 0, rfind tests only for a prefix. The first matching view wins.
    if (view["label"].get<std::string>().rfind("editor-", 0) == 0) return view["label"];
  }
  return std::nullopt;
}

std::string window_titled(KavloProcess& kavlo, const std::string& title) {
  std::string id;
  kavlo.wait_for([&] {
    // xdotool reads the name as a regular expression; the anchors keep a title from matching
    // longer ones. It exits with a failure while no window matches, which leads to another try.
    // Only the first id printed is kept, and the result is empty if the wait runs out.
    auto found = support::run_captured(
        {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found || found->status != 0) return false;
    std::istringstream(found->out) >> id;
    return !id.empty();
  });
  return id;
}

support::TempDir new_home() { return *support::TempDir::create("kavlo-e2e-home-"); }

// Points the bus address at a socket that is not created here, and by naming the variable also
// keeps KavloProcess from starting a bus. The private runtime directory stops a lookup from
// reaching the user's real one. The home must already exist, since only one directory level is
// made.
Environment without_bus(const std::filesystem::path& home) {
  const auto run = home / "run";
  std::filesystem::create_directory(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
          {"XDG_RUNTIME_DIR", run.string()}};
}

std::filesystem::path artifacts_dir() {
  std::filesystem::path dir = std::filesystem::path(KAVLO_E2E_ARTIFACTS);
  std::filesystem::create_directories(dir);
  return dir;
}

// A tool that runs but fails is recorded as a test failure and its output is still returned; one
// that can't start gives an empty string.
std::string run_tool(const std::vector<std::string>& argv) {
  auto output = support::run_captured(argv);
  if (!output) {
    ADD_FAILURE() << argv[0] << ": " << output.error();
    return {};
  }
  EXPECT_EQ(output->status, 0) << argv[0] << ": " << output->err;
  return output->out;
}

void KavloProcess::pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

KavloProcess::KavloProcess(Launch launch)
    : m_socket_dir(*support::TempDir::create("kavlo-e2e-control-")) {
  m_socket_path = (m_socket_dir.path() / "control.sock").string();
  m_environment = {{"HOME", launch.home.string()},
                   {"XDG_CONFIG_HOME", (launch.home / "config").string()},
                   {"XDG_DATA_HOME", (launch.home / "data").string()},
                   {"XDG_CACHE_HOME", (launch.home / "cache").string()}};
  for (auto& item : launch.env) m_environment.push_back(item);
  if (!names(m_environment, "DBUS_SESSION_BUS_ADDRESS")) {
    // Without forking, the daemon stays a direct child that the destructor can kill. It prints its
    // address to the piped standard output, and waiting for that line also waits for the bus to be
    // up.
    auto bus =
        support::spawn({{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                        {},
                        support::Stdio::kNull,
                        support::Stdio::kPipe});
    if (!bus) {
      ADD_FAILURE() << "no session bus: " << bus.error();
      return;
    }
    m_bus.emplace(std::move(*bus));
    support::UniqueFd out = m_bus->take_stdout();
    const std::string address = support::testing::read_line(out.get(), kStartLimit);
    if (address.empty()) {
      ADD_FAILURE() << "the session bus gave no address";
      return;
    }
    m_environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
  }
  support::SpawnOptions options;
  options.argv = {launch.program.empty() ? std::string(KAVLO_E2E_BINARY) : launch.program.string()};
  options.argv.insert(options.argv.end(), launch.arguments.begin(), launch.arguments.end());
  options.env_set = m_environment;
  options.env_set.emplace_back("KAVLO_TEST_CONTROL", m_socket_path);
  options.in = support::Stdio::kNull;
  auto child = support::spawn(options);
  if (!child) {
    ADD_FAILURE() << "kavlo-e2e did not start: " << child.error();
    return;
  }
  m_child.emplace(std::move(*child));
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!connect()) {
    // A program that has already ended, or can't be queried, stops the wait at once instead of
    // using up the whole start limit.
    auto ended = m_child->try_wait();
    if (std::chrono::steady_clock::now() > deadline || !ended || ended->has_value()) {
      ADD_FAILURE() << "kavlo-e2e's control socket never answered";
      return;
    }
    pause(std::chrono::milliseconds(50));
  }
}

// Asks for a normal quit first and kills only after ten seconds. The bus goes last because the
// program may use it while shutting down.
KavloProcess::~KavloProcess() {
  if (m_child && !m_child->exited()) {
    if (m_socket) (void)request({{"op", "quit"}});
    if (!wait_exit(std::chrono::seconds(10))) m_child->kill_and_reap();
  }
  if (m_bus) m_bus->kill_and_reap();
}

bool KavloProcess::reconnect(std::chrono::seconds limit) {
  // One deadline covers both waiting for the old channel to fail and reaching the new one.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The program's channel closes as it replaces itself; until then it still answers.
  while (m_socket && !request({{"op", "state"}}).contains("error")) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pause(std::chrono::milliseconds(50));
  }
  m_socket.reset();
  // Bytes left from the old connection would otherwise be read as the start of the new program's
  // first answer.
  m_buffer.clear();
  while (std::chrono::steady_clock::now() < deadline) {
    if (connect()) return true;
    pause(std::chrono::milliseconds(50));
  }
  return false;
}

bool KavloProcess::connect() {
  // The new descriptor replaces m_socket only once connected, so a failed try leaves the member as
  // it was.
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socket_path.c_str());
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  m_socket = std::move(fd);
  return true;
}

Json KavloProcess::request(const Json& message) {
  if (!m_socket) return Json{{"error", "not connected"}};
  std::string line = message.dump() + "\n";
  // MSG_NOSIGNAL turns a write to a closed peer into an error; the default SIGPIPE would end the
  // test program.
  if (::send(m_socket.get(), line.data(), line.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(line.size())) {
    return Json{{"error", "control socket closed"}};
  }
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  for (;;) {
    // Looks in the buffer before polling, since an earlier read may already hold a full line.
    // Whatever follows the newline stays for the next call. Text that is not JSON gives a
    // discarded value, not an exception.
    if (auto end = m_buffer.find('\n'); end != std::string::npos) {
      std::string answer = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return Json::parse(answer, nullptr, false);
    }
    pollfd p{m_socket.get(), POLLIN, 0};
    // Polling in slices of a second lets the deadline be checked even when nothing arrives.
    if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 1000) < 0) {
      return Json{{"error", "no answer"}};
    }
    // A hang-up must get through to recv, which returns any remaining bytes and then 0 for the
    // end.
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    char chunk[65536];
    ssize_t n = ::recv(m_socket.get(), chunk, sizeof chunk, 0);
    if (n <= 0) return Json{{"error", "control socket closed"}};
    m_buffer.append(chunk, n);
  }
}

Json KavloProcess::state() { return request({{"op", "state"}}); }

// Empty both when the request fails and when no window has the label, so callers can't tell the
// two apart.
std::optional<Json> KavloProcess::window(const std::string& label) {
  Json answer = state();
  if (!answer.contains("windows")) return std::nullopt;
  for (const auto& w : answer["windows"]) {
    if (w.value("label", "") == label) return w;
  }
  return std::nullopt;
}

Json KavloProcess::eval(const std::string& view, const std::string& script) {
  return request({{"op", "eval"}, {"view", view}, {"script", script}});
}

Json KavloProcess::call(const std::string& view, const std::string& body) {
  return request({{"op", "call"}, {"view", view}, {"body", body}});
}

std::optional<int> KavloProcess::wait_exit(std::chrono::seconds limit) {
  if (!m_child) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = m_child->try_wait();
    // The outer check is for the query having worked, the inner one for the child having ended. An
    // empty result therefore means no child or no exit seen within the limit.
    if (status && *status) return **status;
    pause(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace kavlo::e2e

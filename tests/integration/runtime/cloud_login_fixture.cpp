/*
 * Runs a private copy of kavlo-local as a child process and collects its output, exit status and
 * the addresses it asked a browser to open. The constructor lays out one temporary folder that
 * holds the program, its state and the browser log, so a test's files stay together. Site and
 * session files are written there before the start if the run is to find them. Starting and
 * finishing are separate steps, so a test can act as the browser in between; run_runtime joins
 * them when nothing has to happen meanwhile.
 */
#include "cloud_login_fixture.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/url.hpp"

namespace kavlo_local {

namespace {

// Only a guard against a run that never ends; a sign-in waits for the browser at most as long
// as the test allows it.
constexpr auto kRunLimit = std::chrono::seconds(120);

// Reads until the other end closes. A read interrupted by a signal is repeated; any other error
// ends the loop and returns what has arrived so far.
std::string read_all(const support::UniqueFd& fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

// Returns the decoded value of the first parameter with this name, or an empty string if the
// address does not parse, has no query or lacks the name.
std::string query_value(const std::string& url, const std::string& name) {
  auto parsed = support::parse_url(url);
  if (!parsed || !parsed->query) return "";
  std::istringstream pairs(*parsed->query);
  for (std::string pair; std::getline(pairs, pair, '&');) {
    // The equals sign is part of the match, so looking for state does not stop at a longer name
    // such as state_id.
    if (pair.rfind(name + "=", 0) != 0) continue;
    std::string value = pair.substr(name.size() + 1), decoded;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Both hex digits must be present: in %2F, i is 0 and 2 is less than 3, so it decodes to a
      // slash. A cut-off %2 at the end is copied as it stands.
      if (value[i] == '%' && i + 2 < value.size()) {
        decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        // In a form-encoded query a plus sign stands for a space.
        decoded += value[i] == '+' ? ' ' : value[i];
      }
    }
    return decoded;
  }
  return "";
}

}  // namespace

CloudLoginTest::CloudLoginTest() : m_dir(*support::TempDir::create("cloud-client-login-")) {
  fs::create_directories(runtime_folder() / "_internal");
  // The program is copied so that set_site can write into the _internal folder beside it without
  // changing the built one.
  fs::copy_file(kRuntime, runtime_folder() / "kavlo-local");
  // A port that is bound but never listened on refuses every connection.
  m_closed_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, so the system picks a free one, and getsockname reads back
  // which it was.
  if (::bind(m_closed_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(m_closed_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    m_closed_port = ntohs(address.sin_port);
  }
  fs::create_directories(m_dir.path() / "bin");
  fs::create_symlink(browser_path(), m_dir.path() / "bin" / "xdg-open");
}

// The socket stays bound until here, which keeps other programs from taking the port while a test
// relies on it being refused.
CloudLoginTest::~CloudLoginTest() { ::close(m_closed_socket); }

fs::path CloudLoginTest::browser_path() { return KAVLO_TEST_BROWSER_PATH; }

void CloudLoginTest::set_site(const std::string& address) {
  std::ofstream(runtime_folder() / "_internal" / "desktop-site") << address << "\n";
}

void CloudLoginTest::keep_session(const std::string& site, const std::string& refresh_token) {
  fs::create_directories(state_folder());
  // Both values go into the JSON without escaping, so they must not contain quotes or backslashes.
  std::ofstream(session_file()) << R"({"sites": {")" << site << R"(": ")" << refresh_token
                                << R"("}})";
  fs::permissions(session_file(), fs::perms::owner_read | fs::perms::owner_write);
}

RunningRuntime CloudLoginTest::start_runtime(const std::vector<std::string>& arguments,
                                             const Environment& environment) {
  support::SpawnOptions options;
  options.argv = {(runtime_folder() / "kavlo-local").string()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env_set = {
      {"HOME", m_dir.path().string()},
      {"XDG_STATE_HOME", (m_dir.path() / "state").string()},
      // A bus address where nothing listens: no Secret Service, found out at once.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_dir.path() / "no-bus").string()},
      {"BROWSER", browser_path().string()},
      {"KAVLO_TEST_BROWSER_LOG", (m_dir.path() / "browser.log").string()},
  };
  for (const auto& variable : environment) {
    // The caller's variable replaces a default of the same name. Erasing first leaves a single
    // entry for it.
    std::erase_if(options.env_set, [&](const auto& set) { return set.first == variable.first; });
    options.env_set.push_back(variable);
  }
  options.in = support::Stdio::kNull;
  options.out = support::Stdio::kPipe;
  options.err = support::Stdio::kPipe;
  auto child = support::spawn(options);
  if (!child) throw std::runtime_error("kavlo-local did not start: " + child.error());
  RunningRuntime running{std::move(*child), {}, {}};
  // The pipe ends are taken from the child after it has moved into running, so finish can read
  // them on their own.
  running.out = running.child.take_stdout();
  running.err = running.child.take_stderr();
  return running;
}

TokenRun CloudLoginTest::finish(RunningRuntime& running) {
  TokenRun run;
  // A run that exceeds the limit is killed and reaped, and the test is marked as failed. The
  // caller then gets a default TokenRun, because a function that returns a value cannot use a
  // fatal assertion.
  if (!running.child.wait_for(kRunLimit)) {
    running.child.kill_and_reap();
    ADD_FAILURE() << "kavlo-local did not end";
    return run;
  }
  run.out = read_all(running.out);
  run.err = read_all(running.err);
  // The child has already ended here, so try_wait has a status to give without waiting.
  run.status = *running.child.try_wait().value();
  return run;
}

TokenRun CloudLoginTest::run_runtime(const std::vector<std::string>& arguments,
                                     const Environment& environment) {
  auto running = start_runtime(arguments, environment);
  return finish(running);
}

std::vector<std::string> CloudLoginTest::browser_log() const {
  std::vector<std::string> lines;
  // If the browser was never called the log does not exist, and the result is an empty list.
  std::ifstream in(m_dir.path() / "browser.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Looks through the browser log about every 20 milliseconds until a line starting with open
// appears, then returns that address's redirect_uri. It also stores the state value in m_state, so
// m_state is set only after this has succeeded. An empty result means that the limit passed or the
// address had no redirect_uri.
std::string CloudLoginTest::wait_for_redirect_uri() {
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& line : browser_log()) {
      if (line.rfind("open ", 0) != 0) continue;
      // The prefix, open and a space, is five characters long; the rest of the line is the
      // address.
      m_state = query_value(line.substr(5), "state");
      return query_value(line.substr(5), "redirect_uri");
    }
    ::poll(nullptr, 0, 20);
  }
  return "";
}

std::string CloudLoginTest::closed_address() const {
  return "http://127.0.0.1:" + std::to_string(m_closed_port);
}

std::string CloudLoginTest::handler_path() const { return (m_dir.path() / "bin").string(); }

support::HttpResponse CloudLoginTest::http_get(const std::string& url) {
  // No proxy is used, so proxy settings on the test machine cannot divert requests to loopback
  // addresses.
  auto client = support::HttpClient::create(support::Proxy::kNone);
  auto response = (*client)->send({.method = "GET", .url = url});
  EXPECT_TRUE(response) << url << ": " << response.error();
  // A failed request marks the test as failed but still returns an empty response, so the caller
  // carries on with default values.
  return response ? *response : support::HttpResponse{};
}

}  // namespace kavlo_local

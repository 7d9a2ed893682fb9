// kavlo-local: serves one font project to the kavlo shell's editor view over HTTP on
// 127.0.0.1, from the moment it announces its address until its standard input ends.

#include <libxml/parser.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud_login/cloud_login.hpp"
#include "files/files.hpp"
#include "import/font_import.hpp"
#include "import/font_sniff.hpp"
#include "project/charsets.hpp"
#include "project/project.hpp"
#include "server/disk_watch.hpp"
#include "server/options.hpp"
#include "server/server.hpp"
#include "server/session_folder.hpp"
#include "support/runtime_protocol.hpp"

namespace kavlo_local {
namespace {

namespace protocol = support::runtime_protocol;

// Idle keep-alive connections hold a worker this long, which bounds how long stopping takes.
constexpr time_t kKeepAliveSeconds = 1;
// A request waits this long at most for each further piece of its head or body.
constexpr time_t kReadTimeoutSeconds = 5;
// Each connection holds a worker while it is read, so a client that trickles its request must
// not be able to take the few a default pool has.
constexpr std::size_t kWorkers = 64;
// After the server is told to stop, the process ends by this time whatever is in flight.
constexpr auto kExitGrace = std::chrono::seconds(3);

int report_failure(std::string_view refusal, std::string reason) {
  const std::string line = protocol::refusal_line(refusal, std::move(reason));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 1;
}

// The shell's secret for this session, taken out of the environment so that nothing this
// process starts inherits it. Empty when the shell gave none.
std::string take_secret() {
  const char* value = std::getenv(protocol::kSecretVariable);
  std::string secret = value ? value : "";
  ::unsetenv(protocol::kSecretVariable);
  return secret;
}

// Ends the server once asked, also when asked before the server has started to listen.
struct Shutdown {
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;
  bool served = false;

  void request() {
    std::lock_guard lock(mutex);
    requested = true;
    changed.notify_all();
  }
  void finished() {
    std::lock_guard lock(mutex);
    served = true;
    changed.notify_all();
  }
  // `before_stop` ends what would hold the server's workers (long polls).
  void run(httplib::Server& http, const std::function<void()>& before_stop) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return requested || served; });
    before_stop();
    while (!served) {
      if (http.is_running()) {
        http.stop();
        break;
      }
      changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (!changed.wait_for(lock, kExitGrace, [this] { return served; })) ::_exit(0);
  }
};

void watch_parent_stdin(Shutdown& shutdown) {
  std::thread([&shutdown] {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      break;
    }
    shutdown.request();
  }).detach();
}

// SIGINT and SIGTERM are taken by one thread instead of a handler, so stopping can use locks.
void watch_signals(Shutdown& shutdown, const sigset_t& signals) {
  std::thread([&shutdown, signals] {
    int received = 0;
    if (sigwait(&signals, &received) == 0) shutdown.request();
  }).detach();
}

support::Result<project::Project> prepare_project(const options::Session& session,
                                                  const std::filesystem::path& runtime_folder) {
  std::string token = session.destination.value_or("");
  if (session.import_file) {
    // A family import names the designspace to create inside the new family folder.
    if (project::has_extension(session.project, ".designspace")) {
      auto written = font_import::write_family(*session.import_file, session.project);
      if (!written) return written.failure();
      return project::open(session.project);
    }
    return font_import::create(*session.import_file, session.project, token);
  }
  if (session.charset) {
    auto characters = charsets::load(runtime_folder, *session.charset);
    if (!characters) return characters.failure();
    ufo::NewFont font;
    font.characters = std::move(*characters);
    return project::create(session.project, token, ufo::new_font(font));
  }
  // A run killed while it wrote beside this project may have left its staging folders there.
  files::remove_abandoned(session.project.parent_path());
  return project::open(session.project);
}

// An exception from a reader (a library meeting a type it did not expect) fails the start with
// its text, so the shell gets the line it waits for instead of a process that aborted.
support::Result<project::Project> prepare_project_safely(const options::Session& session,
                                                         const std::filesystem::path& folder) {
  try {
    return prepare_project(session, folder);
  } catch (const std::exception& error) {
    return support::fail(error.what());
  }
}

int run_session(const options::Session& session) {
  const std::string_view failure =
      session.charset || session.import_file ? protocol::kNotCreated : protocol::kNotOpened;
  auto runtime_folder = files::executable_folder();
  if (!runtime_folder) return report_failure(failure, runtime_folder.error());

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::string secret = take_secret();
  server::State state;
  state.runtime_folder = *runtime_folder;
  state.session = session_folder::from_environment();
  httplib::Server http;
  http.set_keep_alive_timeout(kKeepAliveSeconds);
  http.set_read_timeout(kReadTimeoutSeconds);
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // A response goes out as headers, then body: with Nagle's algorithm the body would wait for
  // the peer's delayed acknowledgement of the headers, about 40 ms per request.
  http.set_tcp_nodelay(true);
  server::install(http, state);
  int port = session.port == 0
                 ? http.bind_to_any_port(protocol::kLoopback)
                 : (http.bind_to_port(protocol::kLoopback, session.port) ? session.port : -1);
  if (port <= 0) return report_failure(failure, "could not listen on 127.0.0.1");
  server::admit_only_loopback(http, port, secret);

  auto project = prepare_project_safely(session, *runtime_folder);
  if (!project) return report_failure(failure, project.error());
  if (auto served = server::serve_project(state, std::move(*project)); !served) {
    return report_failure(failure, served.error());
  }
  disk_watch::Watcher watcher(state);
  if (state.session && state.project.kind == project::Kind::kDesignspace) {
    auto written = session_folder::write_sources(*state.session, project::sources(state.project));
    if (!written) return report_failure(failure, written.error());
  }

  // The watcher threads are never joined and may wake while the process ends, so the object
  // they signal is never destroyed.
  static Shutdown& shutdown = *new Shutdown;
  std::thread stopper([&] { shutdown.run(http, [&state] { state.changes.close(); }); });
  if (session.parent_stdin) watch_parent_stdin(shutdown);
  watch_signals(shutdown, signals);

  const std::string line = protocol::announcement(static_cast<uint16_t>(port));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  bool served = http.listen_after_bind();
  shutdown.finished();
  stopper.join();
  return served ? 0 : 1;
}

int run_inspection(const options::Inspection& inspection) {
  auto kind = font_sniff::inspect(inspection.source);
  if (!kind) {
    std::fprintf(stderr, "kavlo-local: %s\n", kind.error().c_str());
    return 1;
  }
  std::printf("%s\n", std::string(font_sniff::text(*kind)).c_str());
  return 0;
}

int report_cloud_failure(const std::string& reason) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  return 1;
}

// Standard output carries the token alone, or nothing; the shell shows standard error to the
// user when the run fails.
int run_cloud(options::CloudRun run) {
  auto runtime_folder = files::executable_folder();
  if (!runtime_folder) return report_cloud_failure(runtime_folder.error());
  auto setup = cloud_login::setup(*runtime_folder);
  if (!setup) return report_cloud_failure(setup.error());
  std::optional<std::string> token;
  if (run == options::CloudRun::kLogout) {
    auto ended = cloud_login::logout(*setup);
    if (!ended) return report_cloud_failure(ended.error());
  } else if (run == options::CloudRun::kLogin) {
    auto signed_in = cloud_login::login(*setup);
    if (!signed_in) return report_cloud_failure(signed_in.error());
    token = std::move(*signed_in);
  } else {
    auto refreshed = cloud_login::refresh(*setup);
    if (!refreshed) return report_cloud_failure(refreshed.error());
    token = std::move(*refreshed);
  }
  if (token) {
    const std::string line = *token + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kavlo_local

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  xmlInitParser();
  auto options = kavlo_local::options::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "kavlo-local: %s\n%s", options.error().c_str(),
                 kavlo_local::options::usage().c_str());
    return 2;
  }
  if (options->cloud) return kavlo_local::run_cloud(*options->cloud);
  if (options->inspection) return kavlo_local::run_inspection(*options->inspection);
  return kavlo_local::run_session(*options->session);
}

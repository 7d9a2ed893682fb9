#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

extern char** environ;

namespace support {
namespace {

constexpr int kFirstUnusedFd = 3;
// How often a wait with a deadline asks whether the child has ended.
constexpr auto kWaitPoll = std::chrono::milliseconds(10);
// How often a stoppable run_captured looks at its stop token while the child is quiet.
constexpr int kStopPollMs = 50;
constexpr const char* kStopped = "Stopped before the program ended";

int decode_status(int raw) {
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return WEXITSTATUS(raw);
}

// posix_spawn's attribute and file-action objects, released however spawn() leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Moves a descriptor above the standard ones, so that redirecting one standard stream in the
// child cannot close the source of another (possible when this process runs with 0-2 closed).
Result<UniqueFd> above_standard_fds(UniqueFd fd) {
  if (fd.get() >= kFirstUnusedFd) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, kFirstUnusedFd);
  if (moved < 0) return os_error(errno);
  return UniqueFd(moved);
}

// Arranges for `target` in the child to follow `mode`. For a pipe, the child's end is kept in
// `child_end` until the spawn is done, and this process's end goes to `parent_end`.
Status connect_stream(SpawnSetup& setup, int target, Stdio mode, UniqueFd& child_end,
                      UniqueFd& parent_end) {
  switch (mode) {
    case Stdio::kInherit:
      return {};
    case Stdio::kNull: {
      int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      int rc = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", flags, 0);
      if (rc != 0) return os_error(rc);
      return {};
    }
    case Stdio::kPipe: {
      auto ends = make_pipe();
      if (!ends) return ends.failure();
      bool child_reads = target == STDIN_FILENO;
      auto child = above_standard_fds(std::move(child_reads ? ends->first : ends->second));
      if (!child) return child.failure();
      child_end = std::move(child.value());
      parent_end = std::move(child_reads ? ends->second : ends->first);
      int rc = posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target);
      if (rc != 0) return os_error(rc);
      return {};
    }
  }
  return {};
}

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& env_set) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [set_name, value] : env_set) replaced = replaced || set_name == name;
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [name, value] : env_set) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_status(std::exchange(other.m_status, {})),
      m_stdin(std::move(other.m_stdin)),
      m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    m_pid = std::exchange(other.m_pid, -1);
    m_status = std::exchange(other.m_status, {});
    m_stdin = std::move(other.m_stdin);
    m_stdout = std::move(other.m_stdout);
    m_stderr = std::move(other.m_stderr);
  }
  return *this;
}

Result<std::optional<int>> Child::try_wait() {
  if (m_status) return m_status;
  if (m_pid <= 0) return os_error(ECHILD);
  int raw = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(m_pid, &raw, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return os_error(errno);
  if (reaped == 0) return std::optional<int>();
  m_status = decode_status(raw);
  return m_status;
}

Result<int> Child::wait() {
  if (m_status) return *m_status;
  if (m_pid <= 0) return os_error(ECHILD);
  int raw = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(m_pid, &raw, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return os_error(errno);
  m_status = decode_status(raw);
  return *m_status;
}

bool Child::wait_for(std::chrono::milliseconds timeout, std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto status = try_wait();
    // A child that cannot be asked about has no status to wait for.
    if (!status) return false;
    if (status->has_value()) return true;
    if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kWaitPoll);
  }
}

void Child::terminate(std::chrono::milliseconds grace) {
  if (m_status || m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  if (!wait_for(grace)) kill_and_reap();
}

void Child::kill_and_reap() {
  // A pid of 0 or -1 would make kill() signal a whole process group or every process.
  if (m_status || m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  (void)wait();
}

Result<Child> spawn(const SpawnOptions& options) {
  if (options.argv.empty() || has_nul(options.argv[0])) return os_error(EINVAL);
  for (const auto& arg : options.argv) {
    if (has_nul(arg)) return os_error(EINVAL);
  }
  for (const auto& [name, value] : options.env_set) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return os_error(EINVAL);
    }
  }

  SpawnSetup setup;
  Child child;
  std::array<UniqueFd, 3> child_ends;
  const std::array<std::pair<Stdio, UniqueFd*>, 3> streams = {
      std::pair{options.in, &child.m_stdin},
      std::pair{options.out, &child.m_stdout},
      std::pair{options.err, &child.m_stderr},
  };
  for (int target = 0; target < 3; ++target) {
    auto connected = connect_stream(setup, target, streams[target].first, child_ends[target],
                                    *streams[target].second);
    if (!connected) return connected.failure();
  }
  // Every descriptor of this process should be close-on-exec already; closing the rest also
  // covers descriptors that libraries opened without it, so that no child can hold another
  // child's standard input open.
  int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, kFirstUnusedFd);
  if (rc != 0) return os_error(rc);

  // Signal mask and ignored signals survive exec; the child starts with neither.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attr, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&setup.attr, &signals);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = child_environment(options.env_set);
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(env);
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, args[0].c_str(), &setup.actions, &setup.attr, arg_pointers.data(),
                     env_pointers.data());
  if (rc != 0) return os_error(rc);
  child.m_pid = pid;
  return child;
}

Result<Output> run_captured(const std::vector<std::string>& argv, std::stop_token stop) {
  auto spawned =
      spawn({.argv = argv, .in = Stdio::kNull, .out = Stdio::kPipe, .err = Stdio::kPipe});
  if (!spawned) return spawned.failure();
  Child& child = *spawned;
  Output output;
  UniqueFd out = child.take_stdout();
  UniqueFd err = child.take_stderr();
  std::array<std::pair<UniqueFd*, std::string*>, 2> streams = {std::pair{&out, &output.out},
                                                               std::pair{&err, &output.err}};
  const int poll_timeout = stop.stop_possible() ? kStopPollMs : -1;
  // Both pipes are drained together so that a child filling one of them never stalls.
  while (out || err) {
    if (stop.stop_requested()) {
      child.kill_and_reap();
      return fail(kStopped);
    }
    std::array<pollfd, 2> polled{};
    for (std::size_t i = 0; i < streams.size(); ++i) {
      polled[i] = {.fd = streams[i].first->get(), .events = POLLIN, .revents = 0};
    }
    if (::poll(polled.data(), polled.size(), poll_timeout) < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      child.kill_and_reap();
      return os_error(error);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = ::read(polled[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        streams[i].second->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        streams[i].first->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        int error = errno;
        child.kill_and_reap();
        return os_error(error);
      }
    }
  }
  // A child may close both streams and go on running.
  if (stop.stop_possible()) {
    while (!child.wait_for(std::chrono::milliseconds(kStopPollMs), stop)) {
      if (stop.stop_requested()) {
        child.kill_and_reap();
        return fail(kStopped);
      }
    }
  }
  auto status = child.wait();
  if (!status) return status.failure();
  output.status = *status;
  return output;
}

}  // namespace support

#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "support/fd.hpp"
#include "support/result.hpp"

namespace support {

// What a child's standard stream is connected to.
enum class Stdio { kPipe, kNull, kInherit };

struct SpawnOptions {
  // argv[0] is the program's path, used as given: it is not looked up in PATH.
  std::vector<std::string> argv{};
  // Added to (or replacing) the variables the child inherits from this process.
  std::vector<std::pair<std::string, std::string>> env_set{};
  Stdio in = Stdio::kInherit;
  Stdio out = Stdio::kInherit;
  Stdio err = Stdio::kInherit;
};

// A started child process and this process's ends of its pipes.
//
// The destructor neither kills nor waits: a child that is still running keeps running, and one
// that has ended stays a zombie until this process ends. Callers decide between wait(),
// kill_and_reap() and closing the child's standard input. Not thread-safe; guard it externally.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() = default;

  pid_t pid() const { return m_pid; }

  // The write end of the child's standard input (empty unless spawned with Stdio::kPipe).
  // Resetting it is how the child is told that its input has ended.
  UniqueFd& stdin_pipe() { return m_stdin; }
  UniqueFd take_stdout() { return std::move(m_stdout); }
  UniqueFd take_stderr() { return std::move(m_stderr); }

  // Asks without blocking whether the child has ended: its exit status (128 + signal number
  // when a signal ended it) once it has, nothing while it runs. The status is kept, so later
  // calls keep answering the same.
  Result<std::optional<int>> try_wait();

  // Blocks until the child ends; its status as for try_wait().
  Result<int> wait();

  // Waits up to `timeout` for the child to end by itself, or less once `stop` is requested.
  // True once its exit status has been collected.
  bool wait_for(std::chrono::milliseconds timeout, std::stop_token stop = {});

  // Sends SIGKILL (unless already reaped) and collects the exit status, which is ignored.
  void kill_and_reap();

  // Asks the child to end with SIGTERM, gives it `grace` to do so, then kills it; either way
  // it is reaped when this returns.
  void terminate(std::chrono::milliseconds grace);

  // True once the exit status has been collected by try_wait(), wait() or kill_and_reap().
  // Asks nothing of the operating system.
  bool exited() const { return m_status.has_value(); }

 private:
  friend Result<Child> spawn(const SpawnOptions& options);
  Child() = default;

  pid_t m_pid = -1;
  std::optional<int> m_status;
  UniqueFd m_stdin;
  UniqueFd m_stdout;
  UniqueFd m_stderr;
};

// Starts argv[0] with the given arguments, the inherited environment plus env_set, and the
// requested standard streams. Only descriptors 0, 1 and 2 are open in the child. The error is
// the operating system's text, also when the program cannot be executed (e.g. missing).
Result<Child> spawn(const SpawnOptions& options);

struct Output {
  int status = 0;
  std::string out{};
  std::string err{};
};

// Runs a program to its end with empty standard input, capturing standard output and standard
// error whole. There is no time limit; once `stop` is requested the child is killed and reaped
// and the run fails.
Result<Output> run_captured(const std::vector<std::string>& argv, std::stop_token stop = {});

}  // namespace support

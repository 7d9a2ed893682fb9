#include "support/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace support {
namespace {

const std::string kChild = KAVLO_TEST_CHILD;

std::string read_all(UniqueFd fd) {
  std::string data;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return data;
    }
  }
}

Output run_ok(const std::vector<std::string>& argv) {
  auto output = run_captured(argv);
  EXPECT_TRUE(output.has_value()) << output.error();
  return output ? *output : Output{};
}

TEST(RunCaptured, ReportsStatusAndBothStreams) {
  Output output = run_ok({"/bin/echo", "hello", "world"});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.out, "hello world\n");
  EXPECT_EQ(output.err, "");

  output = run_ok({kChild, "exit", "7"});
  EXPECT_EQ(output.status, 7);

  output = run_ok({kChild, "signal", std::to_string(SIGTERM)});
  EXPECT_EQ(output.status, 128 + SIGTERM);
}

TEST(RunCaptured, DrainsBothStreamsBeyondPipeCapacity) {
  // Four megabytes on each stream: far more than a pipe holds, so reading only one stream at a
  // time would leave the child blocked on the other.
  constexpr long kBytes = 4 << 20;
  Output output = run_ok({kChild, "spam", std::to_string(kBytes)});
  EXPECT_EQ(output.status, 3);
  EXPECT_EQ(output.out, std::string(kBytes, 'o'));
  EXPECT_EQ(output.err, std::string(kBytes, 'e'));
}

TEST(RunCaptured, GivesAnEmptyStandardInput) {
  EXPECT_EQ(run_ok({kChild, "count-stdin"}).out, "0");
}

TEST(Spawn, ReportsTheOperatingSystemTextWhenExecFails) {
  auto dir = TempDir::create("kavlo-process-test-");
  ASSERT_TRUE(dir) << dir.error();
  auto not_executable = dir->path() / "plain-file";
  ASSERT_TRUE(write_file(not_executable, "data"));
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {"/nonexistent/kavlo-local", "No such file or directory"},
      {not_executable.string(), "Permission denied"},
      {dir->path().string(), "Permission denied"},
  };
  for (const auto& c : cases) {
    auto child = spawn({.argv = {c.program}});
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error(), c.error) << c.program;
  }
  EXPECT_EQ(spawn({}).error(), "Invalid argument");
}

TEST(Spawn, ChildEndsWhenItsStandardInputCloses) {
  auto child = spawn({.argv = {kChild, "wait-stdin-eof"}, .in = Stdio::kPipe});
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(running->has_value());
  EXPECT_FALSE(child->exited());

  child->stdin_pipe().reset();
  auto status = child->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(child->exited());
  // The status is kept once collected.
  auto again = child->try_wait();
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ(**again, 0);
}

TEST(Spawn, ASecondChildDoesNotHoldTheFirstOnesInputOpen) {
  auto first = spawn({.argv = {kChild, "wait-stdin-eof"}, .in = Stdio::kPipe});
  ASSERT_TRUE(first) << first.error();
  auto second = spawn({.argv = {kChild, "wait-stdin-eof"}, .in = Stdio::kPipe});
  ASSERT_TRUE(second) << second.error();

  first->stdin_pipe().reset();
  auto status = first->wait();  // Would hang if the second child had inherited the write end.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  auto still_running = second->try_wait();
  ASSERT_TRUE(still_running);
  EXPECT_FALSE(still_running->has_value());
  second->kill_and_reap();
}

TEST(Spawn, ChildSeesOnlyTheStandardDescriptors) {
  // A descriptor opened without close-on-exec, as a careless library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto child = spawn({.argv = {kChild, "fds"}, .out = Stdio::kPipe});
  ::close(leaky);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->take_stdout()), "0 1 2");
  EXPECT_EQ(child->wait().value(), 0);
}

TEST(Spawn, ChildInheritsTheEnvironmentPlusTheGivenVariables) {
  ::setenv("KAVLO_TEST_INHERITED", "from-parent", 1);
  ::setenv("KAVLO_TEST_REPLACED", "old", 1);
  ::unsetenv("KAVLO_TEST_ADDED");
  auto child = spawn(
      {.argv = {kChild, "env", "KAVLO_TEST_INHERITED", "KAVLO_TEST_REPLACED", "KAVLO_TEST_ADDED"},
       .env_set = {{"KAVLO_TEST_REPLACED", "new"}, {"KAVLO_TEST_ADDED", "a=b c"}},
       .out = Stdio::kPipe});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->take_stdout()),
            "KAVLO_TEST_INHERITED=from-parent\nKAVLO_TEST_REPLACED=new\nKAVLO_TEST_ADDED=a=b c\n");
  EXPECT_EQ(child->wait().value(), 0);
  ::unsetenv("KAVLO_TEST_INHERITED");
  ::unsetenv("KAVLO_TEST_REPLACED");
}

TEST(Spawn, ChildStartsWithDefaultSignalHandling) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  Output output = run_ok({kChild, "sigpipe"});
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(output.out, "default");
}

TEST(Child, KillAndReapEndsARunningChild) {
  auto child = spawn({.argv = {kChild, "wait-stdin-eof"}, .in = Stdio::kPipe});
  ASSERT_TRUE(child) << child.error();
  child->kill_and_reap();
  EXPECT_TRUE(child->exited());
  EXPECT_EQ(child->try_wait().value(), 128 + SIGKILL);
  child->kill_and_reap();  // Harmless once reaped.
}

TEST(Child, WaitForEndsWhenTheChildDoesOrTheTimeIsUp) {
  using namespace std::chrono_literals;
  auto child = spawn({.argv = {kChild, "wait-stdin-eof"}, .in = Stdio::kPipe});
  ASSERT_TRUE(child) << child.error();
  EXPECT_FALSE(child->wait_for(50ms));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(child->wait_for(1h, stop.get_token()));
  child->stdin_pipe().reset();
  EXPECT_TRUE(child->wait_for(5s));
  EXPECT_EQ(child->try_wait().value(), 0);
}

// A child that ends on SIGTERM gets the chance to; one that ignores it is killed after the
// grace. Either way it is reaped: no zombie remains.
TEST(Child, TerminateEndsAndReapsEvenAChildThatIgnoresTerm) {
  using namespace std::chrono_literals;
  struct Case {
    const char* command;
    int status;
  };
  for (const Case& c :
       {Case{"wait-stdin-eof", 128 + SIGTERM}, Case{"ignore-term", 128 + SIGKILL}}) {
    auto child = spawn({.argv = {kChild, c.command},
                        .in = Stdio::kPipe,
                        .out = Stdio::kPipe,
                        .err = Stdio::kInherit});
    ASSERT_TRUE(child) << child.error();
    UniqueFd out = child->take_stdout();
    if (std::string_view(c.command) == "ignore-term") {
      char ready[6] = {};
      ASSERT_EQ(::read(out.get(), ready, sizeof ready), 6) << "the child did not get ready";
    }
    const pid_t pid = child->pid();
    child->terminate(200ms);
    EXPECT_TRUE(child->exited()) << c.command;
    EXPECT_EQ(child->try_wait().value(), c.status) << c.command;
    EXPECT_EQ(::kill(pid, 0), -1) << c.command << ": the process still exists";
    EXPECT_EQ(errno, ESRCH) << c.command;
  }
}

TEST(Child, MovedFromChildOwnsNothing) {
  auto spawned = spawn({.argv = {kChild, "wait-stdin-eof"}, .in = Stdio::kPipe});
  ASSERT_TRUE(spawned) << spawned.error();
  Child owner = std::move(spawned.value());
  EXPECT_EQ(spawned->pid(), -1);
  EXPECT_FALSE(spawned->stdin_pipe());
  EXPECT_FALSE(spawned->try_wait());
  spawned->kill_and_reap();  // Must not signal anything.
  EXPECT_GT(owner.pid(), 0);
  owner.stdin_pipe().reset();
  EXPECT_EQ(owner.wait().value(), 0);
}

}  // namespace
}  // namespace support

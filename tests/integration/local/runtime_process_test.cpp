/*
 * Runs real child processes through start_runtime and follows a runtime from its first printed
 * line to its removal. That line yields either the address or the error of the start. Fixture
 * executables play the runtime; a test picks one by file name and can pass it a line through the
 * environment, which has to be set before the start. A successful start hands over the child, a
 * secret and a session folder, while a failed one must already have killed and reaped its child.
 * The last test puts a separate parent process in between, to see what its death does to the
 * runtime.
 */
#include "local/runtime_process.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/session_registry.hpp"
#include "local_fixture.hpp"
#include "support/http.hpp"
#include "support/process.hpp"
#include "support/runtime_protocol.hpp"

namespace protocol = support::runtime_protocol;

namespace kavlo {
namespace {

using namespace local_test;
using namespace std::chrono_literals;

fs::path fixture(const std::string& name) { return fs::path(KAVLO_TEST_FIXTURES) / name; }

// Every test gets a fresh directory. The project path in it is only a name until a test creates
// it: the fixtures take it as an argument, while the last test fills it with make_ufo first.
class RuntimeProcessTest : public testing::Test {
 protected:
  // setenv changes the test process itself, and children inherit that, so a line left set here
  // would reach the fixtures of later tests.
  void TearDown() override {
    ::unsetenv("KAVLO_FIXTURE_LINE");
    ::unsetenv("KAVLO_FIXTURE_SOURCES");
  }

  support::Result<local::StartedRuntime> start(const std::string& name,
                                               std::chrono::milliseconds timeout = 10s) {
    return local::start_runtime(fixture(name), {}, project, timeout);
  }

  // Starts the fixture that prints this first line.
  support::Result<local::StartedRuntime> start_with_line(const std::string& line) {
    ::setenv("KAVLO_FIXTURE_LINE", line.c_str(), 1);
    return start("fixture-line");
  }

  // A failed start must leave no child of ours behind, running or unreaped.
  static bool no_children() {
    int status = 0;
    // With WNOHANG, waitpid gives 0 for a child that still runs and a pid for a zombie; only -1
    // with ECHILD means there is no child at all. It looks at all children of the test process, so
    // no unrelated child may be alive when this is called.
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
  }

  support::TempDir dir = *support::TempDir::create("kavlo-runtime-test-");
  // Built from dir, so it has to stay declared after it: members are initialized in the order of
  // their declaration.
  const fs::path project = dir.path() / "Sans.ufo";
};

TEST_F(RuntimeProcessTest, FailedStartsAreKilledAndReaped) {
  struct Case {
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"Kavlo local prototype: http://localhost:5173/",
       "The local process returned an invalid address."},
      {"Project could not be opened: the folder holds no metainfo.plist",
       "Project could not be opened: the folder holds no metainfo.plist"},
      {"Kavlo local prototype: http://127.0.0.1:5173/\xff", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto started = start_with_line(c.line);
    ASSERT_FALSE(started) << c.line;
    EXPECT_EQ(started.error(), c.error) << c.line;
    EXPECT_TRUE(no_children()) << c.line;
  }

  // Here no line arrives, so the end of the child is what ends the wait.
  auto exited = start("fixture-silent-exit");
  ASSERT_FALSE(exited);
  EXPECT_EQ(exited.error(), "The local process exited before reporting its address.");
  EXPECT_TRUE(no_children());
}

TEST_F(RuntimeProcessTest, SilentRuntimeTimesOutAndIsKilled) {
  auto started = start("fixture-silent-alive", 300ms);
  ASSERT_FALSE(started);
  // The wording is fixed: it says 45 seconds although this start allowed 300 ms.
  EXPECT_EQ(started.error(), "The local process did not report its address within 45 seconds.");
  EXPECT_TRUE(no_children());
}

TEST_F(RuntimeProcessTest, MissingExecutableCannotStart) {
  auto started = start("no-such-runtime");
  ASSERT_FALSE(started);
  // The system's own reason for the failed launch reaches the caller, and is not mistaken for a
  // child that exited without a word.
  EXPECT_EQ(started.error(), "Could not start the local process: No such file or directory");
}

TEST_F(RuntimeProcessTest, RuntimeGetsItsCommandLineEnvironmentAndStderrPassesThrough) {
  StderrCapture captured;
  local::SessionOptions options{.destination = "new", .charset = "basic-latin"};
  auto started = local::start_runtime(fixture("fixture-recording"), options, project, 10s);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->address.text, "http://127.0.0.1:5173/");

  const fs::path temp = started->temp_dir.path();
  EXPECT_EQ(temp.parent_path(), fs::temp_directory_path());
  EXPECT_TRUE(temp.filename().string().starts_with("kavlo-"));
  std::string expected_args;
  // Built with session_arguments itself, so this proves that the arguments arrive complete and in
  // order, not that they are the right ones.
  for (const auto& arg : local::session_arguments(fixture("fixture-recording"), options, project)) {
    expected_args += arg + "\n";
  }
  EXPECT_EQ(read_text(temp / "argv.txt"), expected_args);
  EXPECT_EQ(read_text(temp / "env.txt"), (temp / protocol::kFamilyFile).string());
  // A secret of its own, unguessable, in its environment and nowhere on its command line.
  EXPECT_GE(started->secret.size(), 40u);
  EXPECT_EQ(read_text(temp / "secret.txt"), started->secret);
  EXPECT_EQ(expected_args.find(started->secret), std::string::npos);
  // The runtime was told this path through its environment, but the start does not create the
  // file.
  EXPECT_FALSE(fs::exists(temp / protocol::kFamilyFile));
  // Standard error travels apart from the address line that let the start return, so its text may
  // arrive a little later.
  EXPECT_TRUE(eventually([&] { return captured.text() == "recorded on standard error\n"; }))
      << captured.text();

  core::stop_runtime(started->child);
  EXPECT_TRUE(started->child.exited());
  { local::StartedRuntime discarded = std::move(*started); }
  // The folder belongs to the StartedRuntime, which the block above destroys; temp is a copy of
  // the path and so can still be used.
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(RuntimeProcessTest, CrlfLineEndIsNotPartOfTheLine) {
  auto started = start_with_line("Kavlo local prototype: http://127.0.0.1:5173/\r");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->address.text, "http://127.0.0.1:5173/");
  core::stop_runtime(started->child);
}

TEST_F(RuntimeProcessTest, OutputAfterTheAddressIsDrained) {
  auto started = start("fixture-verbose");
  ASSERT_TRUE(started) << started.error();
  // The fixture counts the lines it got written; a reader that stopped after the address
  // would leave it stuck on a full pipe long before the last one.
  auto client = support::HttpClient::create(support::Proxy::kNone);
  ASSERT_TRUE(client);
  std::string said;
  // Asks again until the count is complete; said keeps the last answer or error for the failure
  // message.
  EXPECT_TRUE(eventually([&] {
    auto answer = (*client)->send({.url = started->address.text});
    said = answer ? answer->body : answer.error();
    return said == "lines written: 20000\n";
  })) << said;
  auto status = started->child.try_wait();
  ASSERT_TRUE(status);
  // The outer result tells whether the query worked, the inner optional whether there is an exit
  // status; empty means still running.
  EXPECT_FALSE(status->has_value()) << "the runtime should still be serving";
  core::stop_runtime(started->child);
  EXPECT_TRUE(started->child.exited());
}

// A runtime gets five seconds to end on its own once its input ends; one that ignores that is
// then ended, and reaped, so that neither it nor a zombie of it stays behind.
TEST_F(RuntimeProcessTest, StopEndsARuntimeThatIgnoresTheEndOfItsInput) {
  auto started = start("fixture-ignores-eof");
  ASSERT_TRUE(started) << started.error();
  const pid_t pid = started->child.pid();
  const auto begin = std::chrono::steady_clock::now();
  core::stop_runtime(started->child);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_TRUE(started->child.exited());
  // Signal 0 sends nothing and only tests whether the pid exists. It would succeed for a zombie
  // too, so -1 shows that the child was reaped.
  EXPECT_EQ(::kill(pid, 0), -1) << "the runtime or its zombie is still there";
  EXPECT_TRUE(no_children());
}

// Quitting while a runtime has not yet announced its address ends the wait at once.
TEST_F(RuntimeProcessTest, AStartEndsWhenItIsAbandoned) {
  std::stop_source quitting;
  std::thread quit([&] {
    // Waits until a process with the project path on its command line exists, so that the stop
    // request meets a start that is already waiting.
    eventually([&] { return !processes_with_argument(project.string()).empty(); });
    quitting.request_stop();
  });
  const auto begin = std::chrono::steady_clock::now();
  auto started =
      local::start_runtime(fixture("fixture-silent-alive"), {}, project, 30s, quitting.get_token());
  // Joined before the first ASSERT, since returning with a joinable std::thread would terminate
  // the whole test program.
  quit.join();
  // Far below the 30 s timeout, so it was the stop request that ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "The local process was stopped before it reported its address.");
  EXPECT_TRUE(no_children());
}

TEST_F(RuntimeProcessTest, SourcePathsReadsTheRuntimesList) {
  // No list file yet: that counts as an empty list, not as an error.
  auto none = local::source_paths(dir.path());
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());

  write_text(dir.path() / protocol::kSourcesFile, R"({"Bold":"/f/B.ufo","Regular":"/f/A.ufo"})");
  auto listed = local::source_paths(dir.path());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (local::SourcePaths{{"Bold", "/f/B.ufo"}, {"Regular", "/f/A.ufo"}}));

  // In turn: not an object, a path that is not a string, JSON cut short, and an empty file, which
  // unlike a missing one is refused.
  for (const char* bad : {"[]", R"({"Bold":1})", "{", ""}) {
    write_text(dir.path() / protocol::kSourcesFile, bad);
    auto refused = local::source_paths(dir.path());
    ASSERT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.error().empty()) << bad;
  }
  fs::remove(dir.path() / protocol::kSourcesFile);
  // A directory in the file's place exists but cannot be read as a file, which must not pass for a
  // missing list.
  fs::create_directory(dir.path() / protocol::kSourcesFile);
  auto unreadable = local::source_paths(dir.path());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Is a directory");
}

// Only the shell holds the write end of a runtime's input, so a shell that dies (here: is
// killed) leaves every runtime it started to see end of input and end.
TEST_F(RuntimeProcessTest, RuntimeEndsWhenItsShellIsKilled) {
  make_ufo(dir.path() / "Sans.ufo");
  // Orphans become our children, so their end can be observed exactly.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto parent = support::spawn(
      {.argv = {KAVLO_TEST_RUNTIME_PARENT, KAVLO_TEST_RUNTIME, (dir.path() / "Sans.ufo").string()},
       .env_set = {},
       .in = support::Stdio::kNull,
       .out = support::Stdio::kPipe,
       .err = support::Stdio::kInherit});
  ASSERT_TRUE(parent) << parent.error();
  support::UniqueFd out = parent->take_stdout();
  std::string line;
  char c = 0;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
  ASSERT_FALSE(line.empty()) << "the runtime did not start";
  // The line is the pid, a space and the folder; stoi stops at the space, so "4711 /tmp/x" gives
  // 4711.
  const pid_t runtime = std::stoi(line);
  ASSERT_TRUE(running(runtime));

  parent->kill_and_reap();
  // The runtime is a grandchild; waitpid can collect it only because the subreaper setting above
  // made this process its new parent.
  bool ended = eventually([&] {
    int status = 0;
    return ::waitpid(runtime, &status, WNOHANG) == runtime;
  });
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(ended);
  if (!ended) ::kill(runtime, SIGKILL);
}

}  // namespace
}  // namespace kavlo

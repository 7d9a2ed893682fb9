// The life of a shell's loop: start, set-up failure, the end, and a restart.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "desktop.hpp"
#include "support/process.hpp"

namespace kavlo::gtk_e2e {
namespace {

// Starts this same executable again, found through /proc/self/exe, so that the child's main plays
// the named scenario in place of the tests. A child that can't be started is recorded as a failure
// and stands as status -1 with empty output, which callers can still compare.
support::Output scenario(const std::string& name) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto output = support::run_captured({self, "--scenario=" + name});
  EXPECT_TRUE(output) << (output ? "" : output.error());
  return output ? *output : support::Output{-1, "", ""};
}

TEST(GtkShellRun, AFailedSetupIsReportedAndEndsTheProgram) {
  auto output = scenario("setup-fails");
  EXPECT_NE(output.status, 0);
  EXPECT_NE(output.err.find("Failed to setup app: nope\n"), std::string::npos) << output.err;
}

TEST(GtkShellRun, TheLoopEndsWithTheLastWindowAndLateCallsFail) {
  auto output = scenario("last-window");
  EXPECT_EQ(output.status, 0) << output.err;
  EXPECT_EQ(output.out, "status=0 exits=1 late=the event loop has ended\n") << output.err;
}

// The two children run one after the other and share the data directory main put in the
// environment. The quotes are part of the expected text because the scenario prints the value as
// dumped JSON.
TEST(GtkShellRun, LocalStorageSurvivesARestart) {
  auto written = scenario("storage-write");
  EXPECT_EQ(written.out, "storage=\"yes\"\n") << written.err;
  auto read = scenario("storage-read");
  EXPECT_EQ(read.out, "storage=\"yes\"\n") << read.err;
}

TEST(GtkShellPaths, ResourcesSitBesideTheExecutableAndConfigurationFollowsXdg) {
  // Going up two levels turns /x/bin/tests into /x, to which share is added.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe");
  // The test program has no share/<resource folder> beside it, so the installed layout is assumed.
  EXPECT_EQ(desktop().shell->resource_dir().value(),
            (executable.parent_path().parent_path() / "share" / kResourceFolder).string());
  const std::filesystem::path expected =
      std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "app.kavlo.test.paths";
  EXPECT_EQ(desktop().shell->config_dir("app.kavlo.test.paths").value(), expected.string());
  // Reading the mode also proves that config_dir created the directory, with access for its owner
  // alone.
  EXPECT_EQ(std::filesystem::status(expected).permissions(), std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace kavlo::gtk_e2e

#include <sstream>

#include "local_app_fixture.hpp"
#include "support/process.hpp"

namespace kavlo {
namespace {

using namespace local_test;

// Each runtime gets a session folder in the temporary directory; a shell that is killed
// cannot remove its folders, so the next start does, and only those.
class SessionFoldersTest : public LocalAppTest {
 protected:
  void SetUp() override {}  // the app starts once the folders are in place

  // The session folder of a shell that started a runtime and was then killed.
  fs::path folder_of_a_killed_shell() {
    make_ufo(fonts / "Sans.ufo");
    auto parent =
        support::spawn({.argv = {KAVLO_TEST_RUNTIME_PARENT,
                                 (fs::path(KAVLO_TEST_FIXTURES) / "fixture-recording").string(),
                                 (fonts / "Sans.ufo").string()},
                        .env_set = {},
                        .in = support::Stdio::kNull,
                        .out = support::Stdio::kPipe,
                        .err = support::Stdio::kInherit});
    EXPECT_TRUE(parent) << parent.error();
    if (!parent) return {};
    support::UniqueFd out = parent->take_stdout();
    std::string line;
    char c = 0;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
    parent->kill_and_reap();
    std::istringstream fields(line);
    pid_t runtime = 0;
    std::string folder;
    fields >> runtime >> folder;
    EXPECT_FALSE(folder.empty()) << "the runtime did not start: " << line;
    return folder;
  }
};

TEST_F(SessionFoldersTest, StartRemovesOnlyFoldersOfShellsThatAreGone) {
  const fs::path abandoned = folder_of_a_killed_shell();
  ASSERT_FALSE(abandoned.empty());
  ASSERT_TRUE(fs::exists(abandoned / "argv.txt"));
  auto live = support::TempDir::create_owned("kavlo-");
  ASSERT_TRUE(live) << live.error();
  auto unrelated = support::TempDir::create("kavlo-");
  ASSERT_TRUE(unrelated) << unrelated.error();

  LocalAppTest::SetUp();
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(live->path()));
  EXPECT_TRUE(fs::exists(unrelated->path()));
}

}  // namespace
}  // namespace kavlo

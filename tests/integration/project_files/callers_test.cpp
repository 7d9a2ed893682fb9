// Who may call the commands that write project files: only the editor view of a session, and
// nobody while the session registry is poisoned.

#include "project_files_fixture.hpp"

namespace kavlo::project_files_test {
namespace {

struct Case {
  const char* command;
  Json args;
  const char* not_editor;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> kAll = {
      {"save_export",
       {{"token", "AbCdEfGhIjKlMnOpQrStUvWx-_0"}, {"format", "zip"}, {"name", "Sans"}},
       "Active editor required"},
      {"save_project_draft", {{"snapshot", "{}"}}, "Active editor required"},
      {"duplicate_project", {{"revision", "1"}}, "Local editor required"},
  };
  return kAll;
}

class CallersTest : public ProjectFilesTest {
 protected:
  void SetUp() override {
    ProjectFilesTest::SetUp();
    add_session(fonts / "Sans.ufo", "http://127.0.0.1:9/");
    add_window("launcher-7");
    ASSERT_TRUE(shell.add_view("launcher-7", project_view("editor-7")));
  }
};

TEST_F(CallersTest, OnlyTheSessionsOwnEditorViewMayCall) {
  // The launcher view of the session's window, an editor view without a session, and a view
  // that does not exist.
  for (const Case& c : cases()) {
    for (const char* view : {kWindow, "editor-7", "editor-99"}) {
      auto result = call(c.command, c.args, view);
      ASSERT_FALSE(result) << c.command << " from " << view;
      EXPECT_EQ(result.error(), c.not_editor) << c.command << " from " << view;
    }
  }
  EXPECT_TRUE(shell.panels().empty());
}

TEST_F(CallersTest, PoisonedRegistryFailsEveryCommand) {
  poison_registry();
  for (const Case& c : cases()) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.command;
    EXPECT_EQ(result.error(), "poisoned lock: another task failed inside") << c.command;
  }
  EXPECT_TRUE(shell.panels().empty());
}

}  // namespace
}  // namespace kavlo::project_files_test

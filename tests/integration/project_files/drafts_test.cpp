// save_project_draft: the snapshot written as the user's file, never inside the project.

#include "project_files_fixture.hpp"

namespace kavlo::project_files_test {
namespace {

// Each test runs with a session whose project is a UFO folder directly under fonts, so a chosen
// path can fall inside the project, beside it, or under a sibling folder.
class DraftsTest : public ProjectFilesTest {
 protected:
  void SetUp() override {
    ProjectFilesTest::SetUp();
    fs::create_directories(project / "glyphs");
    // No server is started here. The session matters for its project path, and drafts are saved
    // without a runtime answering at this address.
    add_session(project, "http://127.0.0.1:9/");
  }

  support::Result<Json> save(const std::string& snapshot) {
    return call("save_project_draft", {{"snapshot", snapshot}});
  }

  // The base class is constructed first, so its fonts path is ready when this member is
  // initialised from it.
  const fs::path project = fonts / "My Sans.ufo";
};

TEST_F(DraftsTest, WritesTheSnapshotByteForByte) {
  // In the raw string, \n is a backslash and an n, and É takes more than one byte, so parsing and
  // rewriting the JSON or changing its encoding could show up as a difference.
  const std::string snapshot = R"({"glyphs":["A","É"],"note":"line\nbreak"})";
  answer_panel(fonts / "Chosen.json");
  auto saved = save(snapshot);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, Json(true));
  EXPECT_EQ(read(fonts / "Chosen.json"), snapshot);

  ASSERT_EQ(shell.panels().size(), 1u);
  const platform::PanelRequest panel = shell.panels()[0].request;
  EXPECT_EQ(panel.kind, platform::PanelKind::kSave);
  EXPECT_EQ(panel.title, "Save project draft");
  // The suggestion lies beside the project and swaps the extension: My Sans.ufo gives My
  // Sans.kavlo-draft.json.
  EXPECT_EQ(panel.default_path, (fonts / "My Sans.kavlo-draft.json").string());
  ASSERT_EQ(panel.filters.size(), 1u);
  EXPECT_EQ(panel.filters[0].name, "Kavlo draft");
  EXPECT_EQ(panel.filters[0].extensions, std::vector<std::string>{"json"});

  // An empty snapshot replaces the earlier draft with an empty file.
  answer_panel(fonts / "Chosen.json");
  ASSERT_TRUE(save(""));
  EXPECT_EQ(read(fonts / "Chosen.json"), "");
  // The exact listing also proves that neither save left a temporary file behind.
  EXPECT_EQ(names_in(fonts), (std::vector<std::string>{"Chosen.json", "My Sans.ufo"}));
}

TEST_F(DraftsTest, RefusesEveryPlaceInsideTheProject) {
  // By its text this path lies beside the project, but it resolves to the glyphs folder, so
  // comparing unresolved paths would let the third choice through.
  fs::create_directory_symlink(project / "glyphs", fonts / "link");
  for (const fs::path& chosen :
       {project / "draft.json", project / "glyphs" / "draft.json", fonts / "link" / "draft.json"}) {
    answer_panel(chosen);
    auto refused = save("{}");
    ASSERT_FALSE(refused) << chosen;
    EXPECT_EQ(refused.error(), "Save the draft outside the UFO folder.") << chosen;
  }
  EXPECT_EQ(names_in(project), std::vector<std::string>{"glyphs"});
  EXPECT_TRUE(fs::is_empty(project / "glyphs"));
}

TEST_F(DraftsTest, AcceptsFoldersThatOnlyShareANamePrefix) {
  // This folder's path starts with the project's whole path as text. Only a comparison by path
  // components tells the two apart.
  fs::create_directory(fonts / "My Sans.ufo drafts");
  answer_panel(fonts / "My Sans.ufo drafts" / "draft.json");
  auto saved = save("{}");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read(fonts / "My Sans.ufo drafts" / "draft.json"), "{}");
}

TEST_F(DraftsTest, DesignspaceProjectMayKeepDraftsInItsFamilyFolder) {
  fs::create_directory(fonts / "Family");
  {
    // The inner block releases the registry before save runs the command, which has to look up its
    // session there.
    auto sessions = app.sessions.hold();
    ASSERT_TRUE(sessions);
    // The project is now a document path rather than a folder, so its siblings in Family count as
    // outside it.
    sessions->by_window(kWindow)->project = fonts / "Family" / "Family.designspace";
  }
  answer_panel(fonts / "Family" / "draft.json");
  auto saved = save("{}");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(shell.panels()[0].request.default_path,
            (fonts / "Family" / "Family.kavlo-draft.json").string());
  EXPECT_EQ(read(fonts / "Family" / "draft.json"), "{}");
}

TEST_F(DraftsTest, CancelOrAVanishedFolderWritesNothing) {
  // With no panel answer queued the user cancels, which is a successful result of false and not an
  // error.
  auto cancelled = save("{}");
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, Json(false));

  shell.queue_panel_failure("Could not open the file chooser");
  auto failed = save("{}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not open the file chooser");

  // The folder was never created. The command must report the system's error rather than create
  // the missing parent.
  answer_panel(fonts / "gone" / "draft.json");
  auto vanished = save("{}");
  ASSERT_FALSE(vanished);
  EXPECT_EQ(vanished.error(), "No such file or directory");
  EXPECT_EQ(names_in(fonts), std::vector<std::string>{"My Sans.ufo"});
}

}  // namespace
}  // namespace kavlo::project_files_test

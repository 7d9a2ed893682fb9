// save_export: the download from the caller's runtime, the save panel, and the write that
// replaces the destination in one rename.

#include "project_files/export_saving.hpp"

#include <fstream>

#include "project_files_fixture.hpp"

namespace kavlo::project_files_test {
namespace {

constexpr const char* kToken = "AbCdEfGhIjKlMnOpQrStUvWx-_0";  // 27 base64url characters

// The defaults form a valid request, so a test spells out only the arguments it changes.
Json export_args(const std::string& token = kToken, const std::string& format = "otf",
                 const std::string& name = "Sans") {
  return {{"token", token}, {"format", format}, {"name", name}};
}

class ExportTest : public ProjectFilesTest {
 protected:
  void serve(int status, std::string body) {
    add_session(fonts / "Sans.ufo", server.url());
    // The handler outlives this call, so it keeps its own copies of status and body.
    server.answer([status, body](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/octet-stream");
    });
  }

  support::testing::RuntimeServer server;
};

TEST_F(ExportTest, SavesTheRuntimesFileUnderTheCleanedNameOnce) {
  const int port = start_runtime(fonts / "Sans.ufo");
  ASSERT_GT(port, 0);
  auto runtime = runtime_client(port);
  // The runtime prepares the file here and returns a token; save_export later downloads the file
  // with that token.
  auto prepared = runtime->Post("/api/export", R"({"format":"zip"})", "application/json");
  ASSERT_TRUE(prepared && prepared->status == 200);
  const std::string token = Json::parse(prepared->body)["token"];

  fs::path out = fonts / "out";
  fs::create_directory(out);
  answer_panel(out / "Export.zip");
  // The name is cleaned before it is suggested: dots, the slash and the colon go, which turns
  // ../My Font: Bold.otf into My Font Boldotf. The extension then comes from the format, giving My
  // Font Boldotf.zip.
  auto saved = call("save_export", export_args(token, "zip", "../My Font: Bold.otf"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, Json(nullptr));
  // Only the chosen name may remain, so a leftover temporary file would fail here.
  EXPECT_EQ(names_in(out), std::vector<std::string>{"Export.zip"});
  // These four bytes open a zip archive's first entry, so the runtime's file arrived and not an
  // error page.
  EXPECT_TRUE(read(out / "Export.zip").starts_with("PK\x03\x04"));

  ASSERT_EQ(shell.panels().size(), 1u);
  const platform::PanelRequest panel = shell.panels()[0].request;
  EXPECT_EQ(panel.kind, platform::PanelKind::kSave);
  EXPECT_EQ(panel.title, "Save exported font");
  EXPECT_EQ(panel.default_path, (fonts / "My Font Boldotf.zip").string());  // beside the project
  ASSERT_EQ(panel.filters.size(), 1u);
  EXPECT_EQ(panel.filters[0].name, "Font");
  EXPECT_EQ(panel.filters[0].extensions, std::vector<std::string>{"zip"});

  // The token was good for one download: the runtime now answers 404, and no panel opens.
  auto again = call("save_export", export_args(token, "zip"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "HTTP status client error (404) for url (http://127.0.0.1:" +
                               std::to_string(port) + "/api/download/" + token + ")");
  EXPECT_EQ(shell.panels().size(), 1u);
}

TEST_F(ExportTest, RefusesMalformedExportsBeforeLookingAtTheCaller) {
  serve(200, "font");
  // The first three cases spoil the format: wrong case, a name that is not accepted, and none. The
  // rest spoil the token: 26 characters, 28 characters, and the right length with +, / or =, which
  // belong to ordinary base64 but not to the base64url characters.
  const std::vector<Json> cases = {
      export_args(kToken, "WOFF2"),
      export_args(kToken, "ufo"),
      export_args(kToken, ""),
      export_args(std::string(kToken).substr(1)),
      export_args(std::string(kToken) + "A"),
      export_args("AbCdEfGhIjKlMnOpQrStUvWx+_0"),
      export_args("AbCdEfGhIjKlMnOpQrStUvWx/_0"),
      export_args("AbCdEfGhIjKlMnOpQrStUvWx=_0"),
  };
  for (const Json& args : cases) {
    // The launcher view is not the editor that owns the session, yet it gets the same error, which
    // shows that the arguments are checked before the caller.
    for (const char* view : {kEditor, kWindow}) {
      auto result = call("save_export", args, view);
      ASSERT_FALSE(result) << args.dump();
      EXPECT_EQ(result.error(), "Invalid export") << args.dump();
    }
  }
  EXPECT_EQ(server.seen().size(), 0u);
  EXPECT_TRUE(shell.panels().empty());
}

TEST_F(ExportTest, ServerErrorNamesStatusAndUrl) {
  serve(503, "busy");
  auto result = call("save_export", export_args());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HTTP status server error (503) for url (" + server.url() +
                                "api/download/" + kToken + ")");
  // The download comes before the panel, so a failed one never asks the user for a place.
  EXPECT_TRUE(shell.panels().empty());
}

TEST_F(ExportTest, CancellingAnswersNullAndWritesNothing) {
  serve(200, "font");
  auto result = call("save_export", export_args());  // no panel answer: the user cancels
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, Json(nullptr));
  // A cancelled save returns null just like a completed one. The panel count shows the user was
  // really asked, and the empty folder shows nothing was written.
  EXPECT_EQ(shell.panels().size(), 1u);
  EXPECT_TRUE(names_in(fonts).empty());
}

TEST_F(ExportTest, ReplacesTheOldFileOrLeavesItWhole) {
  // A redirect is not followed: its body is the file.
  serve(302, "new font");
  // The unnamed stream closes at the end of this statement, so the old content is on disk before
  // the export runs.
  std::ofstream(fonts / "Sans.otf") << "old font";
  answer_panel(fonts / "Sans.otf");
  ASSERT_TRUE(call("save_export", export_args()));
  EXPECT_EQ(read(fonts / "Sans.otf"), "new font");

  // A folder at the destination makes the rename fail; it keeps what it holds.
  fs::create_directories(fonts / "Taken.otf" / "inside");
  answer_panel(fonts / "Taken.otf");
  auto refused = call("save_export", export_args());
  ASSERT_FALSE(refused);
  // Only the prefix is compared, because the rest of the message describes the particular failure.
  EXPECT_TRUE(refused.error().starts_with("failed to persist temporary file: ")) << refused.error();
  EXPECT_TRUE(fs::is_directory(fonts / "Taken.otf" / "inside"));

  // The parent folder does not exist, and the command is expected to fail rather than create it.
  answer_panel(fonts / "missing" / "Sans.otf");
  auto missing = call("save_export", export_args());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  // Neither failed save may leave its temporary file beside the destination.
  EXPECT_EQ(names_in(fonts), (std::vector<std::string>{"Sans.otf", "Taken.otf"}));
}

}  // namespace
}  // namespace kavlo::project_files_test

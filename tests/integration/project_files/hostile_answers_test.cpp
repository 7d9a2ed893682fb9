// Save panel answers and runtime replies that no well-behaved desktop or runtime gives: the
// commands that write project files must refuse them without writing anything.

#include <unistd.h>

#include <fstream>

#include "project_files_fixture.hpp"
#include "support/files.hpp"

namespace kavlo::project_files_test {
namespace {

constexpr const char* kToken = "AbCdEfGhIjKlMnOpQrStUvWx-_0";

class HostileAnswersTest : public ProjectFilesTest {
 protected:
  // The runtime stand-in answers every request with `status` and `body`; on success it
  // creates the destination named in a duplicate ticket, as a runtime would.
  void serve(const fs::path& project, int status, std::string body) {
    add_session(project, server.url());
    server.answer(
        [this, status, body](const httplib::Request& request, httplib::Response& response) {
          if (request.path == "/api/duplicate" && status / 100 == 2) {
            const Json ticket = Json::parse(request.body, nullptr, false);
            if (ticket.is_object() && ticket.contains("ticket")) {
              auto destination = support::read_file(session_temp_dir() / ticket["ticket"]);
              if (destination) fs::create_directories(*destination);
            }
          }
          response.status = status;
          response.set_content(body, "application/octet-stream");
        });
  }

  support::Result<Json> run(const std::string& command) {
    if (command == "save_export") {
      return call(command, {{"token", kToken}, {"format", "otf"}, {"name", "Sans"}});
    }
    if (command == "save_project_draft") return call(command, {{"snapshot", "{}"}});
    return call(command, {{"revision", "rev-1"}});
  }

  support::testing::RuntimeServer server;
};

// A path the desktop's panel would never give: relative (which folder it names depends on
// where the shell happens to run, and the runtime runs elsewhere) or cut short by a NUL byte
// (the system would act on another path than the one checked).
TEST_F(HostileAnswersTest, RefusesPanelPathsThatAreRelativeOrHoldNul) {
  serve(fonts / "Sans.ufo", 200, "font");
  fs::create_directory(fonts / "out");
  const std::string marker = "kavlo-hostile-" + support::random_name(8);
  const std::vector<std::string> answers = {
      "./" + marker + ".otf",
      marker + "/../" + marker + ".otf",
      (fonts / "out").string() + std::string("\0/x.otf", 7),
      (fonts / "out" / "x.otf").string() + std::string("\0", 1),
  };
  for (const char* command : {"save_export", "save_project_draft", "duplicate_project"}) {
    for (const std::string& answer : answers) {
      shell.queue_panel_answer({{answer}});
      auto result = run(command);
      ASSERT_FALSE(result) << command << " " << answer;
      EXPECT_FALSE(result.error().empty());
    }
  }
  EXPECT_FALSE(fs::exists(marker + ".otf"));
  EXPECT_TRUE(fs::is_empty(fonts / "out"));
  EXPECT_EQ(names_in(fonts), std::vector<std::string>{"out"});
  EXPECT_TRUE(names_in(session_temp_dir()).empty());
  for (const auto& request : server.seen()) EXPECT_NE(request.target, "/api/duplicate");
}

TEST_F(HostileAnswersTest, DraftNeverReplacesTheProjectsOwnDocument) {
  const fs::path family = fonts / "Family";
  const fs::path designspace = family / "Family.designspace";
  fs::create_directories(family);
  std::ofstream(designspace) << "<designspace/>";
  fs::create_symlink(family, fonts / "link");
  add_session(designspace, "http://127.0.0.1:9/");

  for (const fs::path& chosen :
       {designspace, fonts / "link" / "Family.designspace", designspace / "draft.json"}) {
    answer_panel(chosen);
    auto refused = call("save_project_draft", {{"snapshot", "{}"}});
    ASSERT_FALSE(refused) << chosen;
    EXPECT_EQ(refused.error(), "Save the draft outside the UFO folder.") << chosen;
  }
  EXPECT_EQ(read(designspace), "<designspace/>");
  EXPECT_EQ(names_in(family), std::vector<std::string>{"Family.designspace"});

  // Beside it, in the family folder, is still fine.
  answer_panel(family / "Family.kavlo-draft.json");
  ASSERT_TRUE(call("save_project_draft", {{"snapshot", "{}"}}));
}

TEST_F(HostileAnswersTest, DuplicateRefusalsAlwaysSaySomething) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {500, R"({"error":""})", "Duplication failed."},
      {500, R"({"error":null})", "Duplication failed."},
      {400, R"({"error":["x"]})", "Duplication failed."},
      {400, R"({"error":{"text":"x"}})", "Duplication failed."},
      {409, R"("Choose another name")", "Duplication failed."},
      {409, R"([{"error":"x"}])", "Duplication failed."},
      {302, R"({"error":"Moved"})", "Moved"},
      {503, R"({"error":"Busy","path":"/elsewhere"})", "Busy"},
  };
  for (const Case& c : cases) {
    serve(fonts / "Sans.ufo", c.status, c.body);
    answer_panel(fonts / "Sans Copy.ufo");
    auto result = run("duplicate_project");
    ASSERT_FALSE(result) << c.status << " " << c.body;
    EXPECT_EQ(result.error(), c.error) << c.body;
    EXPECT_TRUE(names_in(session_temp_dir()).empty());
    auto sessions = app.sessions.hold();
    ASSERT_TRUE(sessions);
    (void)sessions->take(kWindow);
  }
  EXPECT_EQ(shell.windows().size(), 1u);
}

// A copy inside its own source would be copied into itself, over and over, by the runtime.
TEST_F(HostileAnswersTest, DuplicateNeverGoesInsideTheProject) {
  const fs::path project = fonts / "Sans.ufo";
  fs::create_directories(project / "glyphs");
  fs::create_symlink(project / "glyphs", fonts / "link");
  serve(project, 200, "{}");
  for (const fs::path& chosen :
       {project / "Sans Copy.ufo", project / "glyphs" / "Copy.ufo", fonts / "link" / "Copy.ufo"}) {
    answer_panel(chosen);
    auto refused = run("duplicate_project");
    ASSERT_FALSE(refused) << chosen;
    EXPECT_EQ(refused.error(), "Choose a new name for the duplicate.") << chosen;
  }
  EXPECT_TRUE(server.seen().empty());
  EXPECT_EQ(names_in(project), std::vector<std::string>{"glyphs"});
  EXPECT_TRUE(fs::is_empty(project / "glyphs"));

  // Beside it is where a copy belongs.
  answer_panel(fonts / "Sans Copy.ufo");
  auto copied = run("duplicate_project");
  ASSERT_TRUE(copied) << copied.error();
}

// What a 2xx reply names is not looked at: the copy opened is the one the user chose.
TEST_F(HostileAnswersTest, DuplicateOpensTheChosenPathWhateverTheReplyNames) {
  serve(fonts / "Sans.ufo", 200, R"({"path":"/etc","document":"/etc/passwd"})");
  answer_panel(fonts / "Sans Copy.ufo");
  auto result = run("duplicate_project");
  ASSERT_TRUE(result) << result.error();
  auto spec = shell.created_spec("launcher-1");
  ASSERT_TRUE(spec);
  ASSERT_FALSE(spec->init_scripts.empty());
  const std::string script = spec->init_scripts.back();
  EXPECT_NE(script.find(Json((fonts / "Sans Copy.ufo").string()).dump()), std::string::npos)
      << script;
  EXPECT_EQ(script.find("/etc"), std::string::npos) << script;
}

// A download cut short leaves nothing under the user's name, not even a temporary file.
TEST_F(HostileAnswersTest, TornDownloadWritesNothing) {
  add_session(fonts / "Sans.ufo", server.url());
  server.answer([](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    response.set_content_provider(1000, "font/otf",
                                  [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;  // the connection drops halfway
                                    sink.write(std::string(500, 'x').data(), 500);
                                    return true;
                                  });
  });
  answer_panel(fonts / "Sans.otf");
  auto result = run("save_export");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(names_in(fonts).empty());
}

}  // namespace
}  // namespace kavlo::project_files_test

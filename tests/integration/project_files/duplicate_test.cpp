// duplicate_project: the destination handed over in a ticket file, the runtime's verdict, and
// the copy opened in a new project window.

#include <mutex>

#include "project_files_fixture.hpp"
#include "raw_http_server.hpp"
#include "support/json.hpp"
#include "support/runtime_protocol.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::project_files_test {
namespace {

using support::runtime_protocol::kTicketPrefix;
using support::runtime_protocol::kTicketRandomLength;

class DuplicateTest : public ProjectFilesTest {
 protected:
  // A runtime stand-in that reads the ticket while it answers and, on success, creates the
  // copy's folder as a runtime would.
  void serve(const fs::path& project, int status, std::string body) {
    // The session is registered under the fixture's one window, so a test that calls serve
    // repeatedly takes the previous session out first.
    add_session(project, server.url());
    // Status and body are captured by value because the handler runs after serve has returned.
    server.answer(
        [this, status, body](const httplib::Request& request, httplib::Response& response) {
          auto ticket = support::parse_json(request.body);
          if (ticket && ticket->contains("ticket")) {
            // The request carries only the ticket's file name; the destination path is the content
            // of that file in the session folder. It has to be read while the request is being
            // answered, since the tests expect the ticket to be gone once the command returns.
            auto destination = support::read_file(session_temp_dir() / (*ticket)["ticket"]);
            std::lock_guard lock(mutex);
            ticket_content = destination ? *destination : "";
            // Integer division takes 200 to 299 as success. Any other status leaves the
            // destination uncreated.
            if (status / 100 == 2 && destination) fs::create_directories(*destination);
          }
          response.status = status;
          response.set_content(body, "application/json");
        });
  }

  support::Result<Json> duplicate(const std::string& revision = "rev-1") {
    return call("duplicate_project", {{"revision", revision}});
  }

  // The start payload script of a window that duplication opened.
  std::string start_script(const std::string& window) {
    auto spec = shell.created_spec(window);
    // The start payload is expected as the last init script. A window that was not created, or has
    // no scripts, gives an empty string, so a comparison fails instead of reading a missing
    // element.
    return spec && !spec->init_scripts.empty() ? spec->init_scripts.back() : "";
  }

  std::vector<std::string> tickets_left() { return names_in(session_temp_dir()); }

  support::testing::RuntimeServer server;
  std::mutex mutex;
  std::string ticket_content;
};

TEST_F(DuplicateTest, RuntimeCopiesTheUfoAndTheCopyOpensInANewWindow) {
  // start_runtime returns 0 when the runtime did not start.
  const int port = start_runtime(fonts / "Sans.ufo");
  ASSERT_GT(port, 0);
  auto runtime = runtime_client(port);
  auto project = runtime->Get("/api/project");
  ASSERT_TRUE(project && project->status == 200);
  // The revision goes back to the runtime as a precondition, so the test takes it from the
  // runtime's own answer instead of inventing one.
  const std::string revision = Json::parse(project->body)["revision"];

  answer_panel(fonts / "Sans Copy.ufo");
  auto result = duplicate(revision);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, Json(nullptr));
  // Every UFO holds metainfo.plist, so finding it shows that contents were copied and not just a
  // folder made.
  EXPECT_TRUE(fs::exists(fonts / "Sans Copy.ufo" / "metainfo.plist"));
  // The fixture's own window is plain launcher; the first window opened after it is expected to be
  // launcher-1.
  EXPECT_EQ(start_script("launcher-1"),
            "window.__kavloStart = " +
                windows::start_payload(std::nullopt, fonts / "Sans Copy.ufo") + ";");

  ASSERT_EQ(shell.panels().size(), 1u);
  const platform::PanelRequest panel = shell.panels()[0].request;
  EXPECT_EQ(panel.kind, platform::PanelKind::kSave);
  EXPECT_EQ(panel.title, "Duplicate Project");
  // The suggested name puts Copy before the extension: Sans.ufo becomes Sans Copy.ufo in the same
  // folder.
  EXPECT_EQ(panel.default_path, (fonts / "Sans Copy.ufo").string());
  EXPECT_TRUE(panel.filters.empty());
  // Only the runtime's own family file may be left in the session folder.
  for (const auto& name : tickets_left()) EXPECT_FALSE(name.starts_with(kTicketPrefix)) << name;
}

TEST_F(DuplicateTest, SendsTheTicketAndTheRevisionExactlyAsGiven) {
  // A raw server, because server libraries drop a header with an empty value.
  std::vector<std::string> ticket_contents;
  // The handler writes to ticket_contents by reference, so that vector is declared first and
  // outlives the server.
  support::testing::RawHttpServer raw([&](const support::testing::RawRequest& request) {
    auto ticket = support::parse_json(request.body);
    if (ticket && ticket->contains("ticket")) {
      auto destination = support::read_file(session_temp_dir() / (*ticket)["ticket"]);
      // If the ticket cannot be read, the error text is stored in place of the path, and the
      // comparison below then fails showing the reason.
      ticket_contents.push_back(destination ? *destination : destination.error());
      if (destination) fs::create_directories(*destination);
    }
    return support::testing::RawReply{support::testing::raw_response(200, {}, "{}")};
  });
  add_session(fonts / "Sans.ufo", raw.url("/"));

  // The first value has quotes, a slash and a space that must arrive unaltered. The second is
  // empty, and its header must still be sent.
  const std::vector<std::string> revisions = {R"(W/"abc def")", ""};
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    const fs::path destination = fonts / ("Copy " + std::to_string(i) + ".ufo");
    answer_panel(destination);
    auto result = duplicate(revisions[i]);
    ASSERT_TRUE(result) << result.error();

    const auto request = raw.requests().back();
    EXPECT_EQ(request.request_line, "POST /api/duplicate HTTP/1.1");
    const std::vector<std::pair<std::string, std::string>> expected_headers = {
        {"if-match", revisions[i]}, {"content-type", "application/json"}};
    for (const auto& header : expected_headers) {
      // A count of exactly one rejects a missing header, a changed value and a header sent twice.
      EXPECT_EQ(std::count(request.headers.begin(), request.headers.end(), header), 1)
          << header.first << ": " << header.second;
    }
    const std::string ticket = Json::parse(request.body)["ticket"];
    // Rebuilding the whole body shows that the ticket is its only member, so the destination path
    // is not in the request itself.
    EXPECT_EQ(request.body, R"({"ticket":")" + ticket + R"("})");
    EXPECT_TRUE(ticket.starts_with(kTicketPrefix) &&
                ticket.size() == kTicketPrefix.size() + kTicketRandomLength)
        << ticket;
    // One ticket is recorded per pass, so pass 0 expects one entry and pass 1 expects two. The
    // assertion also guards the index below.
    ASSERT_EQ(ticket_contents.size(), i + 1);
    EXPECT_EQ(ticket_contents[i], destination.string());
    EXPECT_TRUE(tickets_left().empty());
    // Each copy gets the next number: pass 0 opens launcher-1 and pass 1 opens launcher-2.
    EXPECT_TRUE(shell.window("launcher-" + std::to_string(i + 1)));
  }
}

TEST_F(DuplicateTest, RuntimeRefusalsAndBrokenRepliesOpenNothing) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The runtime's message is passed on only when error is a string; a missing or numeric one gives
  // the general text. The last case shows that a 200 is not enough: an empty body fails with the
  // JSON parser's own message.
  const std::vector<Case> cases = {
      {412, R"({"error":"The project changed."})", "The project changed."},
      {500, "{}", "Duplication failed."},
      {409, R"({"error":42})", "Duplication failed."},
      {200, "", support::parse_json("").error()},
  };
  for (const Case& c : cases) {
    serve(fonts / "Sans.ufo", c.status, c.body);
    answer_panel(fonts / "Sans Copy.ufo");
    auto result = duplicate();
    ASSERT_FALSE(result) << c.status << " " << c.body;
    EXPECT_EQ(result.error(), c.error);
    // This must come before the session is taken out below, because tickets_left finds the folder
    // through that session.
    EXPECT_TRUE(tickets_left().empty());
    fs::remove_all(fonts / "Sans Copy.ufo");
    auto sessions = app.sessions.hold();
    ASSERT_TRUE(sessions);
    (void)sessions->take(kWindow);
  }
  // The one window left is the launcher created in SetUp.
  EXPECT_EQ(shell.windows().size(), 1u);
}

TEST_F(DuplicateTest, UnreachableRuntimeLeavesNoTicket) {
  add_session(fonts / "Sans.ufo", "http://127.0.0.1:9/");
  answer_panel(fonts / "Sans Copy.ufo");
  auto result = duplicate();
  ASSERT_FALSE(result);
  // The text comes from the failed connection, so the test asks only that there is one.
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(tickets_left().empty());
}

TEST_F(DuplicateTest, DesignspaceCopyOpensTheDocumentInsideTheFamilyFolder) {
  // For a designspace the whole family folder is copied. The suggestion is therefore A/Family
  // Copy, beside the folder, and the window opens the document named after the new folder,
  // A/Family Copy/Family Copy.designspace.
  serve(fonts / "A" / "Family" / "Family.designspace", 200, "{}");
  answer_panel(fonts / "A" / "Family Copy");
  auto result = duplicate();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(shell.panels()[0].request.default_path, (fonts / "A" / "Family Copy").string());
  EXPECT_EQ(start_script("launcher-1"),
            "window.__kavloStart = " +
                windows::start_payload(std::nullopt,
                                       fonts / "A" / "Family Copy" / "Family Copy.designspace") +
                ";");
}

TEST_F(DuplicateTest, CancelledTakenOrUnwritableDestinationsSendNothing) {
  serve(fonts / "Sans.ufo", 200, "{}");
  fs::create_directory(fonts / "Taken.ufo");
  // The link's target does not exist, so a check that follows links would report the name as free.
  fs::create_symlink(fonts / "nowhere", fonts / "Dangling.ufo");

  auto cancelled = duplicate();
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, Json(nullptr));

  for (const char* taken : {"Taken.ufo", "Dangling.ufo"}) {
    answer_panel(fonts / taken);
    auto refused = duplicate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Choose a new name for the duplicate.");
  }

  // The byte 0xFF never occurs in UTF-8. Linux allows it in a file name, but the path cannot be
  // handled as UTF-8 text.
  answer_panel(fonts / "Bad \xFF name.ufo");
  auto unsupported = duplicate();
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), "Unsupported destination");

  EXPECT_TRUE(server.seen().empty());
  EXPECT_TRUE(tickets_left().empty());
}

TEST_F(DuplicateTest, CopyWhoseWindowCannotOpenIsStillReported) {
  serve(fonts / "Sans.ufo", 200, "{}");
  // The next window number is taken, so the new window cannot be created.
  add_window("launcher-1");
  answer_panel(fonts / "Sans Copy.ufo");
  auto result = duplicate();
  ASSERT_FALSE(result);
  // The copy is already on disk when the window fails, so the error has to say where it is as well
  // as what went wrong.
  EXPECT_EQ(result.error(), "The copy was saved at " + (fonts / "Sans Copy.ufo").string() +
                                ". Could not open its window: a webview with label `launcher-1` "
                                "already exists");
  EXPECT_TRUE(fs::is_directory(fonts / "Sans Copy.ufo"));
}

}  // namespace
}  // namespace kavlo::project_files_test

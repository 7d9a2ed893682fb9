/*
 * Invokes the cloud commands on the headless shell as a chosen view, then compares the reply with
 * what the loopback service received, how often the token runtime ran, and which views and windows
 * the shell shows. A test starts without a session, and invoking cloud_projects is what signs in,
 * so tests that need a token do that first. Opening a project adds a view labelled cloud- plus the
 * uid to the launcher's window; exports are then saved from that view, which decides the uid in
 * the download request. Views, session and runtime counts are shared for the length of a test, so
 * the order of calls matters.
 */
#include "cloud/commands.hpp"

#include <cstdlib>

#include "cloud_fixture.hpp"
#include "support/files.hpp"

namespace kavlo::cloud_test {
namespace {

class CommandsTest : public CloudTest {
 protected:
  support::Result<Json> invoke(const std::string& view, const std::string& command,
                               Json args = Json::object()) {
    return shell.invoke(view, command, std::move(args));
  }
  support::Result<Json> open(const std::string& view, const std::string& uid) {
    return invoke(view, "open_cloud_project", {{"uid", uid}});
  }
  support::Result<Json> save(const std::string& view, const std::string& ticket,
                             const std::string& format = "otf") {
    return invoke(view, "save_cloud_export",
                  {{"ticket", ticket}, {"format", format}, {"name", "My Font"}});
  }
  // The label is worked out from the counter, which by then has moved past the new window: a
  // counter of 3 after the call means launcher-2. Nothing else may open a window between the two
  // lines.
  std::string new_window() {
    EXPECT_TRUE(invoke("launcher", "new_project_window"));
    return "launcher-" + std::to_string(app.window_counter.load() - 1);
  }
  // A window the shell does not know counts as not focused.
  bool focused(const std::string& window) {
    auto info = shell.window(window);
    return info && info->focused;
  }
};

// Covers both kinds of launcher label, the first window's plain one and a numbered one, and then
// labels that only resemble them.
TEST_F(CommandsTest, ListsTheProjectsFromAnyLauncherAfterSigningInAnew) {
  const std::string second = new_window();
  for (const std::string view : {"launcher", second.c_str()}) {
    auto projects = invoke(view, "cloud_projects");
    ASSERT_TRUE(projects) << projects.error();
    // The reply is the array inside the service's answer, without the object around it.
    EXPECT_EQ(*projects, Json::parse(kProjectList)["projects"]);
  }
  // Two lists made two login runs: listing signs in each time and does not reuse the session it
  // finds.
  EXPECT_EQ(runtime.runs().size(), 2u);
  EXPECT_EQ(service.requests().back().target, "/desktop/client/fonts");
  EXPECT_EQ(service.requests().back().method, "GET");

  ASSERT_TRUE(shell.add_view(second, AppTest::project_view("editor-1")));
  // A bare dash, a letter after the number and a capital L all miss the launcher pattern, and so
  // do the labels of local and cloud projects.
  for (const std::string view :
       {"launcher-", "launcher-1a", "editor-1", "cloud-p-one", "Launcher"}) {
    auto refused = invoke(view, "cloud_projects");
    ASSERT_FALSE(refused) << view;
    EXPECT_EQ(refused.error(), "Launcher required") << view;
  }
  // Still two runs, so the label is checked before any sign-in starts.
  EXPECT_EQ(runtime.runs().size(), 2u);
}

TEST_F(CommandsTest, ExplainsAListThatCannotBeHad) {
  struct Case {
    CloudAnswer answer;
    std::string error;
  };
  // An empty error marks the row that must succeed. The status in the message is the transport's:
  // a 200 with an HTML body is reported as 502, and 599, which has no reason phrase, gets a
  // placeholder. JSON that parses but has no array under projects is a different failure, with its
  // own text.
  const std::vector<Case> cases = {
      {{200, {"Content-Type: application/json"}, R"({"projects":[]})"}, ""},
      {{503, {"Content-Type: application/json"}, "{}"},
       "Could not load cloud projects (503 Service Unavailable). Try again."},
      {{599, {"Content-Type: application/json"}, "{}"},
       "Could not load cloud projects (599 <unknown status code>). Try again."},
      {{200, {"Content-Type: text/html"}, "<p>"},
       "Could not load cloud projects (502 Bad Gateway). Try again."},
      {{200, {"Content-Type: application/json"}, R"({"projects":{}})"}, "Invalid project list"},
      {{200, {"Content-Type: application/json"}, "{}"}, "Invalid project list"},
      {{200, {"Content-Type: application/json"}, "[]"}, "Invalid project list"},
  };
  for (const auto& c : cases) {
    service.on("/desktop/client/fonts", c.answer);
    auto projects = invoke("launcher", "cloud_projects");
    if (c.error.empty()) {
      ASSERT_TRUE(projects) << projects.error();
      EXPECT_EQ(*projects, Json::array());
    } else {
      ASSERT_FALSE(projects) << c.answer.body;
      EXPECT_EQ(projects.error(), c.error);
    }
  }
  service.on("/desktop/client/fonts", {200, {"Content-Type: application/json"}, "{not json"});
  auto broken = invoke("launcher", "cloud_projects");
  ASSERT_FALSE(broken);
  // Only a fragment is compared, so the test does not depend on the rest of the parser's wording.
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();

  // Both failures below belong to the sign-in. The good address must be written back before the
  // second one, or the call would stop at the site again and never get to judge the empty login
  // output.
  write_site("http://cloud.example.com");
  EXPECT_EQ(invoke("launcher", "cloud_projects").error(), "Invalid cloud site");
  write_site(service.url());
  runtime.prints("login", "");
  EXPECT_EQ(invoke("launcher", "cloud_projects").error(), "Invalid cloud authorization response");
}

TEST_F(CommandsTest, NamesTheAccountAsTheCloudDoes) {
  // Without a session the account is null and not an error, and asking for it does not start a
  // sign-in.
  auto before = invoke("launcher", "cloud_account");
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, Json(nullptr));
  ASSERT_TRUE(invoke("launcher", "cloud_projects"));
  struct Case {
    CloudAnswer answer;
    Json name;  // null: the error is expected instead
    std::string error;
  };
  // The error field decides how a row is judged. The 401 row has a null name and no error, so null
  // is the expected reply there. A 404 gives an empty name, yet a 200 that itself carries an empty
  // name is refused as invalid.
  const std::vector<Case> cases = {
      {{200, {"Content-Type: application/json"}, R"({"name":"designer"})"}, "designer", ""},
      {{401, {"Content-Type: application/json"}, "{}"}, nullptr, ""},
      {{404, {"Content-Type: application/json"}, "{}"}, "", ""},
      {{500, {"Content-Type: application/json"}, "{}"},
       nullptr,
       "Could not load the cloud account (500 Internal Server Error)."},
      {{200, {"Content-Type: application/json"}, R"({"name":""})"},
       nullptr,
       "Invalid cloud account"},
      {{200, {"Content-Type: application/json"}, R"({"name":7})"},
       nullptr,
       "Invalid cloud account"},
      {{200, {"Content-Type: application/json"}, "[]"}, nullptr, "Invalid cloud account"},
  };
  for (const auto& c : cases) {
    service.on("/desktop/client/account", c.answer);
    auto name = invoke("launcher", "cloud_account");
    if (c.error.empty()) {
      ASSERT_TRUE(name) << c.answer.body << ": " << name.error();
      EXPECT_EQ(*name, c.name) << c.answer.body;
    } else {
      ASSERT_FALSE(name) << c.answer.body;
      EXPECT_EQ(name.error(), c.error);
    }
  }
  EXPECT_EQ(service.requests().back().target, "/desktop/client/account");
  // The single run is the login made by cloud_projects. Neither the account calls nor the 401
  // among the answers led to another.
  EXPECT_EQ(runtime.runs().size(), 1u);
}

// A runtime that cannot end its sign-in (or knows no sign-out) is heard, and this program's
// session ends all the same.
TEST_F(CommandsTest, SigningOutEmptiesTheSessionWhateverTheRuntimeSays) {
  ASSERT_TRUE(invoke("launcher", "cloud_projects"));
  // The sign-out run is answered by the runtime's "other" mode, as the arguments checked below
  // show.
  runtime.fails("other", 2, "usage: kavlo-local --cloud-login | --cloud-refresh\n");
  auto refused = invoke("launcher", "cloud_sign_out");
  ASSERT_FALSE(refused);
  // The line the runtime printed becomes the error, without its newline.
  EXPECT_EQ(refused.error(), "usage: kavlo-local --cloud-login | --cloud-refresh");
  EXPECT_EQ(runtime.runs().back(), "1 --cloud-logout");
  // The command reported an error, but the session is already empty, and the next API call gets a
  // 401.
  EXPECT_FALSE(app.cloud_session.lock()->has_value());
  expect_bare(get("/desktop/client/fonts"), 401);

  runtime.fails("other", 0, "");
  auto signed_out = invoke("launcher", "cloud_sign_out");
  ASSERT_TRUE(signed_out) << signed_out.error();
  EXPECT_EQ(*signed_out, Json(nullptr));
  // One login and two sign-outs: the runtime is asked again even when there is no session left to
  // end.
  EXPECT_EQ(runtime.runs().size(), 3u);
}

TEST_F(CommandsTest, BringsTheLauncherForwardOnlyWhileNoProjectIsOpen) {
  const std::string second = new_window();
  // A new window takes the focus, so the launcher has to win it back for the next check to mean
  // anything.
  ASSERT_TRUE(focused(second));
  ASSERT_TRUE(invoke("launcher", "cloud_projects"));
  EXPECT_TRUE(focused("launcher"));

  // The project sits in the second window while the list is asked for from the first, so an open
  // project in another window is enough to leave the focus alone. The focus has to be moved by
  // hand because the first half left it on the launcher.
  ASSERT_TRUE(shell.add_view(second, AppTest::project_view("editor-1")));
  shell.user_focus(second);
  ASSERT_TRUE(invoke("launcher", "cloud_projects"));
  EXPECT_TRUE(focused(second));
}

TEST_F(CommandsTest, OpensACloudViewOverTheLauncherAndFocusesItLater) {
  ASSERT_TRUE(invoke("launcher", "cloud_projects"));
  auto opened = open("launcher", "p-one");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, Json(nullptr));
  auto view = shell.view("cloud-p-one");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->window, "launcher");
  EXPECT_EQ(view->url, "kavlo-cloud://localhost/edit/p-one");
  // The launcher's own view stays in the window, hidden beneath the project.
  EXPECT_FALSE(shell.view("launcher")->visible);
  EXPECT_EQ(page("cloud-p-one", {"GET", view->url, {}, {}}).status, 200);

  // Any launcher asking for the same project brings the existing view forward.
  const std::string second = new_window();
  ASSERT_TRUE(focused(second));
  ASSERT_TRUE(open(second, "p-one"));
  EXPECT_TRUE(focused("launcher"));
  // The second window still holds just its own launcher view, so no duplicate was added there.
  EXPECT_EQ(shell.views(second).size(), 1u);

  // The window already shows p-one, and a window takes one project at a time.
  EXPECT_EQ(open("launcher", "p_two").error(), "Close the current project first.");
  EXPECT_FALSE(shell.view("cloud-p_two"));
}

TEST_F(CommandsTest, TheCloudPageStaysOnItsOwnProject) {
  ASSERT_TRUE(open("launcher", "p-one"));
  const std::string view = "cloud-p-one";
  // The query and the fragment may change, since the path still names the same project.
  EXPECT_TRUE(shell.user_navigate(view, "kavlo-cloud://localhost/edit/p-one?x=1#top"));
  // Each address differs from the project's own in one respect or more: uid, missing path,
  // trailing slash, port, scheme or host.
  for (const std::string url :
       {"kavlo-cloud://localhost/edit/p_two", "kavlo-cloud://localhost/",
        "kavlo-cloud://localhost/edit/p-one/", "kavlo-cloud://localhost:1/edit/p-one",
        "kavlo-editor://localhost/edit/p-one", "https://cloud.example.com/edit/p-one"}) {
    EXPECT_FALSE(shell.user_navigate(view, url)) << url;
  }
  // New windows are refused even for the project's own address.
  for (const std::string url :
       {"kavlo-cloud://localhost/edit/p-one", "https://cloud.example.com/help"}) {
    EXPECT_FALSE(shell.user_open_window(view, url)) << url;
  }
}

TEST_F(CommandsTest, RefusesOpeningsThatDoNotFit) {
  const std::string choose = "Choose a cloud project in the launcher.";
  // Adds a real view that is not a launcher, so that its refusal below is about its label.
  ASSERT_TRUE(shell.add_view("launcher", AppTest::project_view("editor-1")));
  // The uid fails by length (65 characters), by its dot or by being empty; in the last two rows
  // the uid is good and the asking view is wrong. The message is the same for all of them.
  for (const auto& [view, uid] :
       std::vector<std::pair<std::string, std::string>>{{"launcher", std::string(65, 'a')},
                                                        {"launcher", "p.one"},
                                                        {"launcher", ""},
                                                        {"editor-1", "p-one"},
                                                        {"launcher-", "p-one"}}) {
    EXPECT_EQ(open(view, uid).error(), choose) << view << " " << uid;
  }
  // The editor-1 view in this same window does not stop the opening. What blocks one further down
  // is a registered local session.
  EXPECT_TRUE(open("launcher", std::string(64, 'a')));  // 64 characters are a uid
  EXPECT_TRUE(shell.view("cloud-" + std::string(64, 'a')));

  // A window with a local project open takes no cloud project.
  const std::string second = new_window();
  // With its input on an open pipe, cat keeps waiting, which gives the session a live process to
  // own.
  auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
  ASSERT_TRUE(child);
  register_session(
      second, core::LocalSession{"editor-9", "/fonts/Sans.ufo", url_of("http://127.0.0.1:1/"),
                                 std::nullopt, std::move(*child), *support::TempDir::create("k-")});
  EXPECT_EQ(open(second, "p-one").error(), "Close the current project first.");
  // Ends the registered session, and with it the waiting child, before the fixture is torn down.
  app.sessions.end_all();
}

TEST_F(CommandsTest, NothingOpensWhileAnUpdateInstalls) {
  ASSERT_TRUE(open("launcher", "p-one"));
  (*app.update.lock())->installing = true;
  const std::string second = new_window();
  // This project is already open and would otherwise just be brought forward, so the update is
  // checked before existing views are looked up. The next line asks for a project that would need
  // a new view.
  EXPECT_EQ(open(second, "p-one").error(), "An update is installing.");
  EXPECT_EQ(open(second, "p_two").error(), "An update is installing.");
  (*app.update.lock())->installing = false;
}

TEST_F(CommandsTest, TheCloudViewTakesPartInClosingAndInLocalOpens) {
  ASSERT_TRUE(open("launcher", "p-one"));
  const fs::path ufo = home.path() / "Sans.ufo";
  fs::create_directories(ufo);
  // The rule works in both directions: a cloud project in the window keeps a local one out.
  auto local = invoke("launcher", "open_project", {{"project", ufo.string()}});
  EXPECT_EQ(local.error(), "Close the cloud project first.");

  // Closing the window only sends an event to the project's page; the window stays until the page
  // acts on it. The detail close-window tells the page what the user asked for.
  shell.user_close("launcher");
  ASSERT_TRUE(shell.window("launcher"));
  EXPECT_EQ(shell.scripts("cloud-p-one").back(),
            "window.dispatchEvent(new CustomEvent('project-close',{detail:'close-window'}))");

  // Closing from the page removes its view, shows the launcher's view again and notifies it with
  // an event that has no detail.
  ASSERT_TRUE(invoke("cloud-p-one", "close_project"));
  EXPECT_FALSE(shell.view("cloud-p-one"));
  EXPECT_TRUE(shell.view("launcher")->visible);
  EXPECT_EQ(shell.scripts("launcher").back(),
            "window.dispatchEvent(new CustomEvent('project-closed',{detail:null}))");
}

TEST_F(CommandsTest, SavesTheExportedFontWhereTheUserChooses) {
  // The download needs the token that this call obtains.
  ASSERT_TRUE(invoke("launcher", "cloud_projects"));
  ASSERT_TRUE(open("launcher", "p-one"));
  const fs::path chosen = home.path() / "Exported.otf";
  // The answer has to be queued before saving, because the panel opens inside the command.
  shell.queue_panel_answer(std::vector<std::string>{chosen.string()});
  auto saved = save("cloud-p-one", "t k/t=1");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, Json(true));
  // The bytes are written as they were received.
  EXPECT_EQ(*support::read_file(chosen), "wOF2 exported font");
  // The ticket is form-encoded: in "t k/t=1" the space becomes +, the slash %2F and the equals
  // sign %3D. The uid is that of the asking view, and the format does not appear in the request.
  EXPECT_EQ(service.requests().back().target,
            "/desktop/client/export?uid=p-one&ticket=t+k%2Ft%3D1");
  // A cloud project has no folder: the first panel starts at home, the next where the last
  // font went.
  EXPECT_EQ(shell.panels().back().request.default_path,
            (fs::path(std::getenv("HOME")) / "My Font.otf").string());

  // An empty panel answer stands for a cancelled panel, which gives false and not an error.
  shell.queue_panel_answer(std::nullopt);
  auto cancelled = save("cloud-p-one", "t");
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, Json(false));
  // The suggested folder is that of the previously saved font, while the file name is again built
  // from the name and the format.
  EXPECT_EQ(shell.panels().back().request.default_path, (home.path() / "My Font.otf").string());
}

TEST_F(CommandsTest, RefusesExportsThatDoNotFit) {
  ASSERT_TRUE(invoke("launcher", "cloud_projects"));
  add_cloud_view("p-one", new_window());
  // The launcher and a local editor are not cloud views, and the last two labels have the prefix
  // but no valid uid behind it.
  for (const std::string view : {"launcher", "editor-1", "cloud-", "cloud-p.one"}) {
    EXPECT_EQ(save(view, "t").error(), "Cloud editor required") << view;
  }
  // The ticket must have 1 to 2048 characters, so 2049 is refused here and 2048 gets through to
  // the download below. The format is compared with its case.
  EXPECT_EQ(save("cloud-p-one", "").error(), "Invalid cloud export");
  EXPECT_EQ(save("cloud-p-one", std::string(2049, 't')).error(), "Invalid cloud export");
  EXPECT_EQ(save("cloud-p-one", "t", "OTF").error(), "Invalid cloud export");
  EXPECT_EQ(save("cloud-p-one", "t", "svg").error(), "Invalid cloud export");
  // The one request is the project list, so bad arguments are refused before any download.
  EXPECT_TRUE(service.requests().size() == 1u);

  service.on("/desktop/client/export", {404, {"Content-Type: application/json"}, "{}"});
  EXPECT_EQ(save("cloud-p-one", std::string(2048, 't')).error(),
            "Could not download the exported font (404 Not Found).");
  // A type that the transport does not pass on never reaches the check of the download.
  service.on("/desktop/client/export", {200, {"Content-Type: application/zip"}, "PK"});
  EXPECT_EQ(save("cloud-p-one", "t").error(),
            "Could not download the exported font (502 Bad Gateway).");
  // These answers pass the transport but not the export's own check: a type that merely begins
  // like the right one, an image, an empty body and a missing type.
  for (const CloudAnswer& answer :
       {CloudAnswer{200, {"Content-Type: application/octet-streamed"}, "font"},
        CloudAnswer{200, {"Content-Type: image/png"}, "font"},
        CloudAnswer{200, {"Content-Type: application/octet-stream"}, ""},
        CloudAnswer{200, {}, "font"}}) {
    service.on("/desktop/client/export", answer);
    EXPECT_EQ(save("cloud-p-one", "t").error(), "Invalid font download.") << answer.body;
  }
  // A parameter after the type is allowed.
  service.on("/desktop/client/export",
             {200, {"Content-Type: application/octet-stream; name=x"}, "font"});
  shell.queue_panel_answer(std::nullopt);
  EXPECT_TRUE(save("cloud-p-one", "t"));
  // The one panel belongs to the last save. The user is not asked for a place until the download
  // has been accepted.
  EXPECT_EQ(shell.panels().size(), 1u);
}

TEST_F(CommandsTest, AnExportWithoutASessionIsUnauthorized) {
  // The view is added directly and nobody signs in, so the save gets as far as the download and
  // reports its 401 in the same form as other statuses.
  add_cloud_view("p-one");
  EXPECT_EQ(save("cloud-p-one", "t").error(),
            "Could not download the exported font (401 Unauthorized).");
}

}  // namespace
}  // namespace kavlo::cloud_test

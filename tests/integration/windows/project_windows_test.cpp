/*
 * Tests how project windows are opened, numbered, sized and titled, and how a window switches
 * between its launcher page and an editor view. Commands run as a page's would, through the
 * headless shell to the handler the base fixture installs, and error texts are compared word for
 * word. Other cases call the window functions directly on the same app. Each test gets a fresh
 * fixture, so labels start at "launcher-1" and depend on the order of creation within the test.
 */
#include "windows/project_windows.hpp"

#include "app/commands.hpp"
#include "app_fixture.hpp"
#include "support/process.hpp"

namespace kavlo {
namespace {

using platform::Json;

// Each test starts with the "launcher" window open, so it comes first in the window list and
// counts towards its size.
class ProjectWindowsTest : public AppTest {
 protected:
  void SetUp() override {
    platform::WindowSpec launcher = config.launcher_window;
    ASSERT_TRUE(shell.create_window(launcher));
  }

  // The caller is named by label alone: tests pass labels such as "editor-4" without creating that
  // view.
  support::Result<Json> call(const std::string& view, const std::string& command, Json args) {
    return shell.invoke(view, command, std::move(args));
  }

  // Records a running project in a window, served by a child that ends when its input does.
  void open_fake_project(const std::string& window, const std::string& editor) {
    // cat runs for as long as the pipe to it stays open. The child and the folder are moved into
    // the session below, which then owns both.
    auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
    ASSERT_TRUE(child) << child.error();
    auto temp = support::TempDir::create("kavlo-test-");
    ASSERT_TRUE(temp);
    ASSERT_TRUE(shell.add_view(window, project_view(editor)));
    register_session(window,
                     core::LocalSession{editor, "/fonts/Sans.ufo", url_of("http://127.0.0.1:5173/"),
                                        std::nullopt, std::move(*child), std::move(*temp)});
  }
};

TEST_F(ProjectWindowsTest, WindowNumbersAreNeverReused) {
  ASSERT_TRUE(call("launcher", "new_project_window", Json::object()));
  ASSERT_TRUE(shell.destroy_window("launcher-1"));
  // A null action counts as none given. The first window is gone by now, yet the new one gets
  // number 2.
  ASSERT_TRUE(call("launcher", "new_project_window", {{"action", nullptr}}));
  auto windows = shell.windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1].label, "launcher-2");
  EXPECT_TRUE(windows[1].focused);
}

TEST_F(ProjectWindowsTest, NewWindowCarriesItsStartPayloadAfterThePageApi) {
  ASSERT_TRUE(call("launcher", "new_project_window", Json::object()));
  auto spec = shell.created_spec("launcher-1");
  ASSERT_TRUE(spec);
  // Order matters here: the bridge first, then the start payload, which has both keys, null where
  // nothing was given.
  ASSERT_EQ(spec->init_scripts.size(), 2u);
  EXPECT_NE(spec->init_scripts[0].find("window.__kavloBridge"), std::string::npos);
  EXPECT_EQ(spec->init_scripts[1], R"(window.__kavloStart = {"action":null,"project":null};)");
  EXPECT_EQ(spec->title, "kavlo.app");
  EXPECT_EQ(spec->url, "index.html");

  ASSERT_TRUE(call("launcher-1", "new_project_window", {{"action", "Open Project…"}}));
  EXPECT_EQ(shell.created_spec("launcher-2")->init_scripts[1],
            R"(window.__kavloStart = {"action":"Open Project…","project":null};)");
  // The direct call shares the counter with the command, so this is window 3. The space in the
  // path stays unescaped.
  ASSERT_TRUE(windows::create(app, std::nullopt, std::filesystem::path("/fonts/A b.ufo")));
  EXPECT_EQ(shell.created_spec("launcher-3")->init_scripts[1],
            R"(window.__kavloStart = {"action":null,"project":"/fonts/A b.ufo"};)");
}

TEST_F(ProjectWindowsTest, AcceptsExactlyTheFiveActions) {
  struct Case {
    const char* action;
    bool accepted;
  };
  // The match is exact: "…" is one character, so three full stops fail, as do lower case, a
  // missing ending and a trailing space. The empty string is refused too, unlike null.
  const Case cases[] = {
      {"New UFO…", true},        {"Open Recent…", true},        {"Import Font…", true},
      {"Open Project…", true},   {"Open Cloud Project…", true}, {"Open Project...", false},
      {"open project…", false},  {"Open Project", false},       {"", false},
      {"Open Project… ", false},
  };
  for (const auto& c : cases) {
    auto result = call("launcher", "new_project_window", {{"action", c.action}});
    EXPECT_EQ(result.has_value(), c.accepted) << c.action;
    if (!c.accepted) {
      EXPECT_EQ(result.error(), "Unknown project action.") << c.action;
    }
  }
}

TEST_F(ProjectWindowsTest, OnlyProjectWindowViewsMayOpenWindows) {
  // Near misses of a valid label: the prefix with nothing after it, another word, no hyphen, a
  // capital letter.
  for (const char* caller : {"launcher-", "settings", "launcherx", "Launcher"}) {
    auto result = call(caller, "new_project_window", Json::object());
    ASSERT_FALSE(result) << caller;
    EXPECT_EQ(result.error(), "A project window is required.");
  }
  EXPECT_TRUE(call("editor-4", "new_project_window", Json::object()));
  EXPECT_TRUE(call("cloud-abc", "new_project_window", Json::object()));
}

TEST_F(ProjectWindowsTest, AProjectPageMayOpenADozenWindowsAMinute) {
  const std::string refusal =
      "This page has opened too many windows. Close some of them and try again in a minute.";
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(call("editor-4", "new_project_window", Json::object())) << i;
  }
  auto refused = call("editor-4", "new_project_window", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), refusal);
  // The launcher window plus the 12 accepted ones: the refused thirteenth call left no window
  // behind.
  EXPECT_EQ(shell.windows().size(), 13u);
  // Each page has its own count, and the launcher page, which is the shell's own, none.
  EXPECT_TRUE(call("cloud-abc", "new_project_window", Json::object()));
  EXPECT_TRUE(call("launcher", "new_project_window", Json::object()));
  // Closing the windows does not give a page that opened them in a burst more at once.
  for (const auto& window : shell.windows()) {
    if (window.label != "launcher") {
      ASSERT_TRUE(shell.destroy_window(window.label));
    }
  }
  // The loop closed 14 windows, 12 of them opened by this page, and it is still refused: openings
  // count, not windows still open.
  refused = call("editor-4", "new_project_window", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), refusal);
}

TEST_F(ProjectWindowsTest, NewWindowTakesTheFocusedWindowsGeometry) {
  platform::WindowSpec big = config.launcher_window;
  big.label = "big";
  big.size = {1200, 800};
  ASSERT_TRUE(shell.create_window(big));
  // "big" was created last and has the focus. Its scale must not leak into the copy: 1200 by 800
  // is expected, not 2400 by 1600.
  shell.set_scale("big", 2);
  ASSERT_TRUE(windows::create(app, std::nullopt, std::nullopt));
  auto sized = shell.window("launcher-1");
  EXPECT_EQ(sized->inner_size.width, 1200u);
  EXPECT_EQ(sized->inner_size.height, 800u);
  EXPECT_FALSE(sized->maximized);

  ASSERT_TRUE(shell.maximize("launcher-1"));
  ASSERT_TRUE(windows::create(app, std::nullopt, std::nullopt));
  EXPECT_TRUE(shell.window("launcher-2")->maximized);

  // With no window focused there is nothing to copy, so the next one is 1100 wide and not
  // maximized, although launcher-2 is.
  shell.user_unfocus_all();
  ASSERT_TRUE(windows::create(app, std::nullopt, std::nullopt));
  auto plain = shell.window("launcher-3");
  EXPECT_FALSE(plain->maximized);
  EXPECT_EQ(plain->inner_size.width, 1100u);
}

TEST_F(ProjectWindowsTest, ResumeProjectShowsTheRecordedEditor) {
  // No project is recorded yet, but the error is about the view: the caller is checked before the
  // project.
  auto refused = call("editor-1", "resume_project", Json::object());
  EXPECT_EQ(refused.error(), "Launcher view required");
  EXPECT_EQ(call("launcher", "resume_project", Json::object()).error(), "Open a project first");

  open_fake_project("launcher", "editor-1");
  ASSERT_TRUE(shell.hide_view("editor-1"));
  ASSERT_TRUE(call("launcher", "resume_project", Json::object()));
  EXPECT_TRUE(shell.view("editor-1")->visible);
  EXPECT_FALSE(shell.view("launcher")->visible);

  // The session is still recorded and only its view is gone, which gives a different error from
  // having no project.
  ASSERT_TRUE(shell.close_view("editor-1"));
  EXPECT_EQ(call("launcher", "resume_project", Json::object()).error(), "Editor unavailable");
  app.sessions.end_session("launcher");
}

TEST_F(ProjectWindowsTest, PoisonedRegistryIsReportedByItsText) {
  try {
    // The guard must be alive at the throw: unwinding destroys it with the exception in flight,
    // and that poisons the registry for later calls.
    auto sessions = app.sessions.hold();
    throw std::runtime_error("a task failed while holding the registry");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("launcher", "resume_project", Json::object()).error(),
            "poisoned lock: another task failed inside");
}

TEST_F(ProjectWindowsTest, ShowEditorCoversTheWindowAndHidesTheLauncher) {
  ASSERT_TRUE(windows::editor_window(app, "launcher", "editor-7"));
  auto views = shell.views("launcher");
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].label, "editor-7");
  EXPECT_EQ(views[1].url, "kavlo-editor://localhost");
  EXPECT_FALSE(views[0].visible);
  // Path and query may vary within the editor's origin; another host or an added port is refused.
  EXPECT_TRUE(shell.user_navigate("editor-7", "kavlo-editor://localhost/glyphs?x=1"));
  EXPECT_FALSE(shell.user_navigate("editor-7", "https://example.com/"));
  EXPECT_FALSE(shell.user_navigate("editor-7", "kavlo-editor://localhost:8080/"));
  // Asking again only focuses the existing view.
  ASSERT_TRUE(windows::editor_window(app, "launcher", "editor-7"));
  EXPECT_EQ(shell.views("launcher").size(), 2u);
}

TEST_F(ProjectWindowsTest, ProjectTitleNamesTheFileAndTheProduct) {
  EXPECT_EQ(windows::project_title(app, "/fonts/Sans.ufo"), "Sans.ufo — kavlo");
  EXPECT_EQ(windows::project_title(app, "/fonts/Sans.ufo/"), "Sans.ufo — kavlo");
  EXPECT_EQ(windows::project_title(app, "/fonts/Bad\xff.ufo"), "Bad\xEF\xBF\xBD.ufo — kavlo");
  EXPECT_EQ(windows::project_title(app, ""), " — kavlo");
  // The title is built from the configuration at each call, so clearing the name here is enough to
  // show the fallback.
  config.product_name.reset();
  EXPECT_EQ(windows::project_title(app, "/a/Family.designspace"), "Family.designspace — kavlo.app");
}

}  // namespace
}  // namespace kavlo

/*
 * Starts the application on the headless shell and checks what a start, a later hand-over of paths
 * and an exit leave behind in windows, page scripts, dialogs and runtime processes. A test
 * prepares the config, the saved window state or a notice before it starts the application, then
 * plays the user or a page through the shell by focusing, closing and invoking. Effects that may
 * arrive after the call returns are polled with eventually. Tests of an exit close the last window
 * and join the runner before they look at what remains.
 */
#include "app/startup.hpp"

#include <cstdlib>
#include <fstream>

#include "app_fixture.hpp"
#include "core/page_api.hpp"
#include "core/page_events.hpp"
#include "support/process.hpp"
#include "windows/project_windows.hpp"

namespace kavlo {
namespace {

using platform::Json;
using support::testing::eventually;
namespace fs = std::filesystem;

// Gives a test its own config home, so window state saved by another run cannot decide how the
// launcher opens. Nothing starts in SetUp, because tests still have to change the config, the
// notice or the state file first.
class StartupTest : public AppTest {
 protected:
  void SetUp() override { shell.set_config_home(home.path().string()); }

  // Reads the notice at the moment of the call, so a test that wants one sets it beforehand.
  void start() { start_app(notice); }

  // Built from the identifier in the config under the home given to the shell. The folder does not
  // exist at first, so a test that writes the file creates its parent.
  std::filesystem::path state_file() {
    return home.path() / config.identifier / ".window-state.json";
  }

  support::TempDir home = *support::TempDir::create("kavlo-home-");
  std::optional<std::string> notice;
};

// With no state file the launcher opens maximized, and with no notice no dialog appears. The page
// API is then its sole init script, as no project was named.
TEST_F(StartupTest, FirstRunMaximizesAndTitlesTheLauncher) {
  start();
  auto launcher = shell.window("launcher");
  ASSERT_TRUE(launcher);
  EXPECT_TRUE(launcher->maximized);
  EXPECT_EQ(launcher->title, "kavlo.app");
  EXPECT_TRUE(shell.message_dialogs().empty());
  EXPECT_EQ(shell.created_spec("launcher")->init_scripts,
            std::vector{core::page_api_script(config)});
}

TEST_F(StartupTest, SavedWindowStateKeepsTheLauncherAsItWas) {
  std::filesystem::create_directories(state_file().parent_path());
  // An empty object holds no entry for the launcher, so the file's existence alone is what keeps
  // the window from being maximized.
  std::ofstream(state_file()) << "{}";
  config.product_name = "kavlo Staging";
  notice = "kavlo was moved to its new name.";
  start();
  auto launcher = shell.window("launcher");
  EXPECT_FALSE(launcher->maximized);
  EXPECT_EQ(launcher->title, "kavlo Staging");
  auto dialogs = shell.message_dialogs();
  // The condition stores the list it has just read, so the check below looks at the same snapshot
  // that ended the wait.
  ASSERT_TRUE(eventually([&] { return !(dialogs = shell.message_dialogs()).empty(); }));
  EXPECT_EQ(dialogs[0], std::make_pair(std::string("kavlo Staging"), *notice));
}

// With the default config the window is titled "kavlo.app" while the product name is "kavlo", so
// this tells apart which of the two the dialog takes.
TEST_F(StartupTest, NoticeDialogUsesTheProductNameNotTheTitle) {
  notice = "Updated.";
  start();
  ASSERT_TRUE(eventually([&] { return !shell.message_dialogs().empty(); }));
  EXPECT_EQ(shell.message_dialogs()[0].first, "kavlo");
}

// Projects named at start open through the launcher page as a picked path does: the first in
// the first window, each further one in a window of its own.
TEST_F(StartupTest, ProjectsNamedAtStartOpenFirstInTheLauncherThenInWindowsOfTheirOwn) {
  start_app(std::nullopt, {"/fonts/Sans.ufo", "/fonts/Family/Serif.designspace"});
  EXPECT_EQ(shell.created_spec("launcher")->init_scripts,
            (std::vector<std::string>{
                // The order matters to the comparison: the page API comes first, then the script
                // that names the project.
                core::page_api_script(config),
                R"(window.__kavloStart = {"action":null,"project":"/fonts/Sans.ufo"};)"}));
  // The second project's window may appear after the start has returned, so it is waited for
  // before its spec is read.
  ASSERT_TRUE(eventually([&] { return shell.window("launcher-1").has_value(); }));
  EXPECT_EQ(
      shell.created_spec("launcher-1")->init_scripts.back(),
      R"(window.__kavloStart = {"action":null,"project":"/fonts/Family/Serif.designspace"};)");
  EXPECT_EQ(shell.windows().size(), 2u);
}

// The page carries paths as JSON text, which would make bytes that are not UTF-8 name another
// project: such a path is refused with the open panel's text, named at start or handed over.
TEST_F(StartupTest, APathThatIsNotUtf8IsRefusedRatherThanChanged) {
  // The byte 0xff occurs in no valid UTF-8 text. The escape ends at the dot, which is not a hex
  // digit.
  start_app(std::nullopt, {"/fonts/Bad\xff.ufo"});
  EXPECT_EQ(shell.created_spec("launcher")->init_scripts,
            std::vector{core::page_api_script(config)});
  // The same path by the other route: no event reaches the page and no window is added, and the
  // second refusal brings the dialogs to two.
  shell.hand_over_paths({"/fonts/Bad\xff.ufo"});
  EXPECT_TRUE(shell.scripts("launcher").empty());
  EXPECT_EQ(shell.windows().size(), 1u);
  ASSERT_TRUE(eventually([&] { return shell.message_dialogs().size() == 2; }));
  EXPECT_EQ(
      shell.message_dialogs()[0],
      std::make_pair(std::string("kavlo"), std::string("stream did not contain valid UTF-8")));
}

// A path handed over by a later start goes to the current window's launcher page while that
// window shows no project; otherwise, and for every further path, a new window opens it.
TEST_F(StartupTest, HandedOverPathsOpenInTheCurrentWindowUnlessItShowsAProject) {
  start();
  shell.user_focus("launcher");
  // Two paths with a free launcher in focus: A goes to its page as an event, and B gets the new
  // window launcher-1.
  shell.hand_over_paths({"/fonts/A.ufo", "/fonts/B.ufo"});
  EXPECT_EQ(shell.scripts("launcher"),
            std::vector{core::page_event_script("desktop-open", Json("/fonts/A.ufo"))});
  ASSERT_TRUE(shell.window("launcher-1"));
  EXPECT_EQ(shell.created_spec("launcher-1")->init_scripts.back(),
            R"(window.__kavloStart = {"action":null,"project":"/fonts/B.ufo"};)");

  // An editor view is what makes launcher-1 count as showing a project, so C must open launcher-2.
  ASSERT_TRUE(shell.add_view("launcher-1", project_view("editor-1")));
  shell.user_focus("launcher-1");
  shell.hand_over_paths({"/fonts/C.ufo"});
  ASSERT_TRUE(shell.window("launcher-2"));
  EXPECT_EQ(shell.created_spec("launcher-2")->init_scripts.back(),
            R"(window.__kavloStart = {"action":null,"project":"/fonts/C.ufo"};)");
  EXPECT_TRUE(shell.scripts("launcher-1").empty());
  // Still the one event for A: the first window shows no project, yet C did not go there because
  // it was not the current one.
  EXPECT_EQ(shell.scripts("launcher").size(), 1u);
}

// The program's name and the empty argument are dropped, an absolute path stays as it is, and a
// relative one is joined to the current folder and normalized. From /a/b,
// "../up/./Fam.designspace" becomes /a/up/Fam.designspace; none of these files has to exist.
TEST(CommandLineProjects, AreMadeAbsoluteAgainstTheStartsFolder) {
  const auto here = std::filesystem::current_path();
  const char* argv[] = {"kavlo", "/fonts/Sans.ufo", "Serif.ufo", "", "../up/./Fam.designspace"};
  EXPECT_EQ(app::command_line_projects(5, argv),
            (std::vector<std::string>{"/fonts/Sans.ufo", (here / "Serif.ufo").string(),
                                      (here.parent_path() / "up/Fam.designspace").string()}));
  const char* bare[] = {"kavlo"};
  EXPECT_TRUE(app::command_line_projects(1, bare).empty());
}

// The first close request is turned into an event for the editor page and the window stays. Once
// the view is gone, the same request closes the window, and as it was the last one the program
// ends with status 0.
TEST_F(StartupTest, CloseRequestBecomesProjectCloseWhileAProjectIsOpen) {
  start();
  ASSERT_TRUE(shell.add_view("launcher", project_view("editor-1")));
  shell.user_close("launcher");
  ASSERT_TRUE(shell.window("launcher"));
  EXPECT_EQ(shell.scripts("editor-1").back(),
            "window.dispatchEvent(new CustomEvent('project-close',{detail:'close-window'}))");
  // The streamed message is evaluated only when the expectation fails, which is when there is a
  // first script to index.
  EXPECT_TRUE(shell.scripts("launcher").empty()) << shell.scripts("launcher")[0];

  ASSERT_TRUE(shell.close_view("editor-1"));
  shell.user_close("launcher");
  runner.join();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(shell.window("launcher"));
}

TEST_F(StartupTest, ExitStopsEveryRuntimeBeforeTheProgramEnds) {
  start();
  std::vector<pid_t> pids;
  // No window is labelled launcher-5, so its session shows that the exit stops what the registry
  // holds and not merely the runtimes of open windows.
  for (const char* window : {"launcher", "launcher-5"}) {
    auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
    ASSERT_TRUE(child);
    // The pid is copied out before the child is moved into the session.
    pids.push_back(child->pid());
    register_session(window, core::LocalSession{"editor-1", "/p.ufo", url_of("http://127.0.0.1:1/"),
                                                std::nullopt, std::move(*child),
                                                *support::TempDir::create("kavlo-s-")});
  }
  shell.user_close("launcher");
  runner.join();
  // A task that held the registry as the loop ended stops what is left when it lets go; the
  // program waits for its tasks before it ends.
  pool.reset();
  EXPECT_TRUE(app.sessions.hold()->all().empty());
  // Signal 0 delivers nothing and just asks whether the pid exists. A zombie still exists, so a
  // failure here means the child was also reaped.
  for (pid_t pid : pids) EXPECT_NE(kill(pid, 0), 0) << "runtime " << pid << " still exists";
}

// The launcher stays open throughout, so the runtime is stopped by its own window's closing and
// not by the end of the program.
TEST_F(StartupTest, DestroyingAWindowStopsItsRuntime) {
  start();
  ASSERT_TRUE(windows::create(app, std::nullopt, std::nullopt));
  auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
  ASSERT_TRUE(child);
  pid_t pid = child->pid();
  register_session(
      "launcher-1",
      core::LocalSession{"editor-1", "/p.ufo", url_of("http://127.0.0.1:1/"), std::nullopt,
                         std::move(*child), *support::TempDir::create("kavlo-s-")});
  shell.user_close("launcher-1");
  // The session can leave the registry before its process has ended, hence a second wait for the
  // pid.
  ASSERT_TRUE(eventually([&] { return app.sessions.hold()->all().empty(); }));
  // Reaped by the stop: the process is gone.
  ASSERT_TRUE(eventually([&] { return kill(pid, 0) != 0; }));
}

TEST_F(StartupTest, PoisonedRegistryAtExitStopsNothing) {
  start();
  try {
    // The exception is thrown while the registry is held, so the hold is released by stack
    // unwinding. The exit afterwards must neither hang nor change the status.
    auto sessions = app.sessions.hold();
    throw std::runtime_error("fail inside");
  } catch (const std::runtime_error&) {
  }
  shell.user_close("launcher");
  runner.join();
  EXPECT_EQ(status, 0);
}

// Errors name the offending command or argument, so a page's mistake can be traced from the text
// alone.
TEST_F(StartupTest, BridgeDecodesArgumentsBeforeRunning) {
  start();
  auto unknown = shell.invoke("launcher", "format_disk", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("format_disk"), std::string::npos);

  auto missing = shell.invoke("launcher", "update_menu", {{"checked", Json::array()}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("`enabled`"), std::string::npos);
  EXPECT_NE(missing.error().find("update_menu"), std::string::npos);

  // The list becomes the array ["New Window", 3]: it is the second element, not the argument as a
  // whole, that has the wrong type.
  auto mistyped = shell.invoke("launcher", "update_menu",
                               {{"enabled", {"New Window", 3}}, {"checked", Json::array()}});
  ASSERT_FALSE(mistyped);
  EXPECT_NE(mistyped.error().find("`enabled`"), std::string::npos);

  auto number = shell.invoke("launcher", "new_project_window", {{"action", 5}});
  ASSERT_FALSE(number);
  EXPECT_NE(number.error().find("`action`"), std::string::npos);
  // The launcher is still the only window, so the bad action was refused before the command could
  // create one.
  EXPECT_EQ(shell.windows().size(), 1u);

  // An argument the command does not know, here x, is ignored rather than refused.
  EXPECT_TRUE(shell.invoke("launcher", "update_menu",
                           {{"enabled", Json::array()}, {"checked", Json::array()}, {"x", 1}}));
}

// A panel offered only a name starts where that kind of file went last, else at home; never in
// the folder the program was started from. A full path is left as the page gave it.
TEST_F(StartupTest, PanelsOfferedANameStartWhereThatKindOfFileWentLastElseAtHome) {
  start();
  const fs::path home_dir = std::getenv("HOME");
  // Returns the path the panel was asked to start with, not the answer it gave.
  auto save = [&](const std::string& name) {
    (void)shell.invoke("launcher", "dialog:save", {{"defaultPath", name}});
    return shell.panels().back().request.default_path;
  };
  EXPECT_EQ(save("NewFamily.ufo"), (home_dir / "NewFamily.ufo").string());
  shell.queue_panel_answer(std::vector<std::string>{"/work/fonts/Sans.ufo"});
  // This panel still starts at home, since the queued answer arrives after its start was chosen.
  // It is the next panel that profits: Other.UFO starts in /work/fonts, which also shows that the
  // extension's case does not matter.
  EXPECT_EQ(save("NewFamily.ufo"), (home_dir / "NewFamily.ufo").string());
  EXPECT_EQ(save("Other.UFO"), "/work/fonts/Other.UFO");
  EXPECT_EQ(save("Base"), (home_dir / "Base").string());  // a folder is another kind
  EXPECT_EQ(save("/elsewhere/Given.ufo"), "/elsewhere/Given.ufo");
  (void)shell.invoke("launcher", "dialog:open",
                     {{"filters", {{{"name", "Font"}, {"extensions", {"ufo"}}}}}});
  // The folder remembered from a save panel serves an open panel too, matched through the filter's
  // extension; with no name offered, the folder alone is the start.
  EXPECT_EQ(shell.panels().back().request.default_path, "/work/fonts");
}

TEST_F(StartupTest, PagesOfProjectWindowsMayUseOnlyTheTwoPanels) {
  start();
  ASSERT_TRUE(shell.invoke("launcher", "new_project_window", Json::object()));
  shell.queue_panel_answer(std::vector<std::string>{"/fonts/Sans.ufo"});
  auto opened =
      shell.invoke("launcher-1", "dialog:open",
                   {{"title", "Pick"}, {"filters", {{{"name", "Font"}, {"extensions", {"ttf"}}}}}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, Json("/fonts/Sans.ufo"));
  auto panels = shell.panels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].request.title, "Pick");
  EXPECT_EQ(panels[0].request.filters[0].extensions, std::vector<std::string>{"ttf"});

  // The single queued answer was used up by the panel above, so this one counts as cancelled,
  // which the page sees as null and not as an error.
  auto cancelled = shell.invoke("launcher", "dialog:save", {{"defaultPath", "NewFamily.ufo"}});
  EXPECT_EQ(*cancelled, Json(nullptr));
  shell.queue_panel_failure("Could not open the file chooser");
  auto failed = shell.invoke("launcher", "dialog:open", Json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not open the file chooser");
  EXPECT_EQ(*shell.invoke("launcher", "app:getVersion", Json::object()),
            Json(KAVLO_PROJECT_VERSION));
  EXPECT_EQ(*shell.invoke("launcher", "app:getName", Json::object()), Json("kavlo"));

  EXPECT_FALSE(shell.invoke("launcher", "dialog:message", {{"message", "hi"}}));
  EXPECT_TRUE(shell.message_dialogs().empty());
  // A copy of the launcher's spec with another label, so the refusal below can rest on nothing but
  // the label.
  platform::WindowSpec other = config.launcher_window;
  other.label = "settings";
  ASSERT_TRUE(shell.create_window(other));
  EXPECT_FALSE(shell.invoke("settings", "dialog:open", Json::object()));
}

}  // namespace
}  // namespace kavlo

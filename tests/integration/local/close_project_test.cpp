/*
 * Drives the close_project command from views of a test shell, after opening a UFO so that a
 * session, a runtime process and a temp folder exist to be torn down. The results are read from
 * several places: the shell's views, windows and events, the session registry, the process table
 * and the file system. Pids and temp paths are copied out of the session before a close, because
 * the session is gone afterwards. The crash tests reach the same teardown without the command, and
 * one test covers open_original.
 */
#include "local/close_project.hpp"

#include "local_app_fixture.hpp"

namespace kavlo {
namespace {

using namespace local_test;

class CloseProjectTest : public LocalAppTest {
 protected:
  void SetUp() override {
    LocalAppTest::SetUp();
    make_ufo(fonts / "Sans.ufo");
  }

  // Opens Sans.ufo in the window and returns its editor view's label.
  std::string open_sans(const std::string& window) {
    // ASSERT macros need a function that returns void, so a failed open is only recorded here and
    // the caller goes on, with an empty label if the window has no session.
    auto opened = open(window, (fonts / "Sans.ufo").string());
    EXPECT_TRUE(opened) << opened.error();
    auto s = session(window);
    return s ? s->label : "";
  }

  // A null next leaves the key out altogether: close(editor, nullptr) sends {}, while
  // close(editor, "close-window") sends {"next":"close-window"}.
  support::Result<Json> close(const std::string& view, Json next) {
    Json args = Json::object();
    if (!next.is_null()) args["next"] = std::move(next);
    return shell.invoke(view, "close_project", std::move(args));
  }
};

// The detail is pasted in as JavaScript source, so callers pass JSON text with its quotes, or the
// bare word null.
std::string closed_event(const std::string& detail) {
  return "window.dispatchEvent(new CustomEvent('project-closed',{detail:" + detail + "}))";
}

TEST_F(CloseProjectTest, HandsTheWindowBackToItsLauncherWithTheNextAction) {
  const Json nexts[] = {nullptr,        "New UFO…",      "Import Font…",
                        "Open Recent…", "Open Project…", "Open Cloud Project…"};
  // Each round opens the project in the same window again, so the loop also shows that a
  // handed-back window stays usable.
  for (const Json& next : nexts) {
    const std::string editor = open_sans("launcher");
    const pid_t runtime = session("launcher")->pid;
    const fs::path temp = session("launcher")->temp_dir;
    // A title set to something else makes the check for "kavlo" below prove that the close resets
    // it.
    ASSERT_TRUE(shell.set_title("launcher", "something else"));

    auto closed = close(editor, next);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(*closed, Json(nullptr));
    EXPECT_FALSE(shell.view(editor)) << next;
    EXPECT_FALSE(session("launcher")) << next;
    EXPECT_FALSE(running(runtime)) << next;
    EXPECT_FALSE(fs::exists(temp)) << next;
    EXPECT_TRUE(visible("launcher")) << next;
    EXPECT_EQ(shell.window("launcher")->title, "kavlo") << next;
    // In the null round the argument was left out, yet the page still gets an explicit
    // detail:null.
    EXPECT_EQ(last_event("launcher"), closed_event(next.dump())) << next;
  }
}

TEST_F(CloseProjectTest, CloseWindowDestroysTheWindowWithoutAnEvent) {
  const std::string window = new_window();
  const std::string editor = open_sans(window);
  const pid_t runtime = session(window)->pid;
  // This value travels in the same argument as the launcher actions, but takes the window away
  // instead of being passed on to a page.
  ASSERT_TRUE(close(editor, "close-window"));
  EXPECT_FALSE(shell.window(window));
  EXPECT_FALSE(session(window));
  EXPECT_FALSE(running(runtime));
}

// A runtime that keeps serving after its input ended is ended and reaped by the close, so
// that reopening the project runs one runtime, not a second beside a leftover.
TEST_F(CloseProjectTest, ARuntimeThatIgnoresItsInputEndingIsEndedBeforeTheProjectReopens) {
  use_runtime((fs::path(KAVLO_TEST_FIXTURES) / "fixture-ignores-eof").string());
  const std::string editor = open_sans("launcher");
  const pid_t runtime = session("launcher")->pid;
  ASSERT_TRUE(close(editor, nullptr));
  // Signal 0 delivers nothing and only asks whether the pid exists. It succeeds for a zombie too,
  // so -1 means exited and collected.
  EXPECT_EQ(::kill(runtime, 0), -1) << "the runtime or its zombie is still there";
  int status = 0;
  // With WNOHANG, a child still running gives 0 and an uncollected zombie gives its pid; only a
  // child already reaped gives -1.
  EXPECT_EQ(::waitpid(runtime, &status, WNOHANG), -1) << "not reaped";

  open_sans("launcher");
  // A leftover runtime would carry the same path in its arguments and show up as a second pid.
  EXPECT_EQ(processes_with_argument((fonts / "Sans.ufo").string()),
            std::vector{session("launcher")->pid});
}

TEST_F(CloseProjectTest, RefusalsCloseNothing) {
  const std::string editor = open_sans("launcher");
  const std::string other = new_window();
  struct Case {
    std::string view;
    Json next;
    std::string error;
  };
  // Actions match exactly: three full stops are not the single character "…", and case counts. The
  // next two views exist but are not editors, and the last label names no view.
  const Case cases[] = {
      {editor, "Open Project...", "Unknown project action"},
      {editor, "open project…", "Unknown project action"},
      {"launcher", nullptr, "Active editor view required"},
      {other, "Open Project…", "Active editor view required"},
      {"editor-99", nullptr, "Launcher unavailable"},
  };
  for (const auto& c : cases) {
    auto refused = close(c.view, c.next);
    ASSERT_FALSE(refused) << c.view;
    EXPECT_EQ(refused.error(), c.error) << c.view;
  }
  // Checked once after the whole loop, as the project opened at the start must outlive every
  // refusal.
  EXPECT_TRUE(session("launcher"));
  EXPECT_TRUE(visible(editor));
  EXPECT_TRUE(events("launcher").empty());
}

TEST_F(CloseProjectTest, ACloudViewClosesWithoutTouchingLocalSessions) {
  // This local project stays open in another window, to be checked once the cloud view is closed.
  open_sans("launcher");
  const std::string window = new_window();
  ASSERT_TRUE(shell.add_view(window, cloud_view("cloud-f00d")));
  ASSERT_TRUE(shell.hide_view(window));
  ASSERT_TRUE(close("cloud-f00d", "Open Cloud Project…"));
  EXPECT_FALSE(shell.view("cloud-f00d"));
  EXPECT_TRUE(visible(window));
  EXPECT_EQ(last_event(window), closed_event(R"("Open Cloud Project…")"));
  EXPECT_TRUE(session("launcher"));
}

TEST_F(CloseProjectTest, OpenOriginalNeedsARecordedOriginal) {
  const std::string editor = open_sans("launcher");
  auto refused = shell.invoke(editor, "open_original", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Original UFO unavailable.");
  EXPECT_EQ(shell.invoke("launcher", "open_original", Json::object()).error(),
            "Original UFO unavailable.");

  // What remembering a family records.
  app.sessions.hold()->by_window("launcher")->original = fonts / "Sans.ufo";
  // Read before the call, which uses up the number: a counter of 1 predicts the label
  // "launcher-1".
  const std::string next_window = "launcher-" + std::to_string(app.window_counter.load());
  auto opened = shell.invoke(editor, "open_original", Json::object());
  ASSERT_TRUE(opened) << opened.error();
  auto spec = shell.created_spec(next_window);
  ASSERT_TRUE(spec);
  // The path is pasted in unescaped, so the comparison relies on a temp path that needs no JSON
  // escaping.
  EXPECT_EQ(spec->init_scripts.back(), R"(window.__kavloStart = {"action":null,"project":")" +
                                           (fonts / "Sans.ufo").string() + R"("};)");
}

// Pages whose web process dies: nothing waits for them, and no project is lost with them.
TEST_F(CloseProjectTest, ACrashedEditorClosesItsProjectAndTheLauncherSaysWhy) {
  const std::string editor = open_sans("launcher");
  const pid_t runtime = session("launcher")->pid;

  shell.crash_page(editor);
  // Crash handling may finish after crash_page returns, so these results are polled, unlike those
  // of the command.
  ASSERT_TRUE(eventually([&] { return !shell.view(editor) && visible("launcher"); }));
  EXPECT_FALSE(session("launcher"));
  EXPECT_TRUE(eventually([&] { return !running(runtime); }));
  // The notice follows the launcher's 'project-closed'.
  const std::string notice =
      "window.dispatchEvent(new CustomEvent('desktop-notice',{detail:\"The editor stopped "
      "unexpectedly. Your last saved work is on disk.\"}))";
  EXPECT_TRUE(eventually([&] { return last_event("launcher") == notice; }))
      << last_event("launcher");
  EXPECT_TRUE(shell.window("launcher"));

  // The same project opens again in the same window.
  EXPECT_FALSE(open_sans("launcher").empty());
}

TEST_F(CloseProjectTest, ACrashedLauncherPageIsLoadedAgain) {
  const int loads = shell.loads("launcher");
  shell.crash_page("launcher");
  // No polling here: the reload has to have happened by the time crash_page returns.
  EXPECT_EQ(shell.loads("launcher"), loads + 1);
  EXPECT_FALSE(shell.view("launcher")->crashed);
}

TEST_F(CloseProjectTest, AWindowWhosePageIsGoneClosesWhenAsked) {
  // Until its project is closed, a crashed page would hold the close request forever.
  const std::string window = new_window();
  const std::string editor = open_sans(window);
  app.shell.set_events({});  // the crash goes unhandled, as if its handler were still busy
  shell.crash_page(editor);
  // The real handlers return only after the crash event is lost, so the close request itself has
  // to find the dead page.
  app.shell.set_events(app::event_handlers(app));
  shell.user_close(window);
  EXPECT_TRUE(eventually([&] { return !shell.window(window); }));
  EXPECT_TRUE(eventually([&] { return !session(window); }));
}

}  // namespace
}  // namespace kavlo

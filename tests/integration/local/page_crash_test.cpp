// Pages whose web process dies: nothing waits for them, and no project is lost with them.

#include "local_app_fixture.hpp"

namespace {

using namespace local_test;

class PageCrashTest : public LocalAppTest {
 protected:
  void SetUp() override {
    LocalAppTest::SetUp();
    make_ufo(fonts / "Sans.ufo");
  }

  std::string open_sans(const std::string& window) {
    auto opened = open(window, (fonts / "Sans.ufo").string());
    EXPECT_TRUE(opened) << opened.error();
    auto s = session(window);
    return s ? s->label : "";
  }
};

TEST_F(PageCrashTest, ACrashedEditorClosesItsProjectAndTheLauncherSaysWhy) {
  const std::string editor = open_sans("launcher");
  const pid_t runtime = session("launcher")->pid;

  shell.crash_page(editor);
  ASSERT_TRUE(eventually([&] { return !shell.view(editor) && visible("launcher"); }));
  EXPECT_FALSE(session("launcher"));
  EXPECT_TRUE(eventually([&] { return !running(runtime); }));
  EXPECT_EQ(last_event("launcher"),
            "window.dispatchEvent(new CustomEvent('desktop-notice',{detail:\"The editor stopped "
            "unexpectedly. Your last saved work is on disk.\"}))");
  EXPECT_TRUE(shell.window("launcher"));

  // The same project opens again in the same window.
  EXPECT_FALSE(open_sans("launcher").empty());
}

TEST_F(PageCrashTest, ACrashedLauncherPageIsLoadedAgain) {
  const int loads = shell.loads("launcher");
  shell.crash_page("launcher");
  EXPECT_EQ(shell.loads("launcher"), loads + 1);
  EXPECT_FALSE(shell.view("launcher")->crashed);
}

TEST_F(PageCrashTest, AWindowWhosePageIsGoneClosesWhenAsked) {
  // Until its project is closed, a crashed page would hold the close request forever.
  const std::string window = new_window();
  const std::string editor = open_sans(window);
  app.shell.set_events({});  // the crash goes unhandled, as if its handler were still busy
  shell.crash_page(editor);
  app.shell.set_events(app::event_handlers(app));
  shell.user_close(window);
  EXPECT_TRUE(eventually([&] { return !shell.window(window); }));
  EXPECT_TRUE(eventually([&] { return !session(window); }));
}

}  // namespace

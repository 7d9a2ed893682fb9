// A person at the keyboard: real key presses on the real window, delivered by the X server.

#include <gtest/gtest.h>

#include "kavlo_process.hpp"
#include "local_fixture.hpp"

namespace kavlo {
namespace {

using e2e::Json;
using e2e::KavloProcess;

// The shortcut is proved by its effect: the test waits until the menu item is enabled, focuses the
// window, presses the keys and then looks for a second window under the label "launcher-1".
TEST(PersonE2E, ControlNOpensANewProjectWindow) {
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  // The page reports its menu once loaded; "New Window" is then enabled in the real bar.
  ASSERT_TRUE(kavlo.wait_for([&] {
    Json bar = kavlo.request({{"op", "menubar"}});
    // A reply without items counts as not ready, so the wait polls again instead of failing.
    if (!bar.contains("items")) return false;
    for (const auto& item : bar["items"]) {
      if (item["id"] == "launcher:New Window") return item["enabled"] == true;
    }
    return false;
  })) << kavlo.request({{"op", "menubar"}}).dump();

  std::string window_id =
      e2e::run_tool({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--pid",
                     std::to_string(kavlo.pid()), "--name", "kavlo.app"});
  // The search prints one id per line and the first is kept. Without a newline, find gives npos
  // and substr keeps the whole text, so empty output stays empty for the check below.
  window_id = window_id.substr(0, window_id.find('\n'));
  ASSERT_FALSE(window_id.empty());
  e2e::run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", window_id});
  // The key press below names no window and goes to whichever has the focus, so the focus must
  // have arrived first.
  ASSERT_TRUE(kavlo.wait_for([&] { return (*kavlo.window("launcher"))["focused"] == true; }));
  // Without --window, xdotool types through XTEST: the same path as a real keyboard.
  e2e::run_tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "ctrl+n"});

  ASSERT_TRUE(kavlo.wait_for([&] { return kavlo.window("launcher-1").has_value(); }))
      << kavlo.state().dump();
  EXPECT_TRUE(kavlo.wait_for([&] { return (*kavlo.window("launcher-1"))["focused"] == true; }));
  EXPECT_EQ(kavlo.request({{"op", "menubar"}})["screen"], "launcher");
}

TEST(PersonE2E, ControlOReachesThePageAsAMenuChoice) {
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(kavlo.wait_for([&] {
    // A reply without "items" yields an empty array, so the loop is skipped and the wait goes on.
    for (const auto& item : kavlo.request({{"op", "menubar"}}).value("items", Json::array())) {
      if (item["id"] == "launcher:Open Project…") return item["enabled"] == true;
    }
    return false;
  })) << kavlo.request({{"op", "menubar"}}).dump();
  // The listener must be in place before the key press, or the event would be missed. Each choice
  // is appended, so the comparison below also fails if one press arrives twice.
  kavlo.eval("launcher", "window.__menu = []; window.addEventListener('desktop-menu', e => "
                         "window.__menu.push(e.detail)); true");
  // Queued before the key press, so that the picker is answered with a cancel as soon as it is
  // asked for.
  kavlo.request({{"op", "panel"}, {"answer", nullptr}});  // the page then asks for a project

  std::string window_id =
      e2e::run_tool({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--pid",
                     std::to_string(kavlo.pid()), "--name", "kavlo.app"});
  window_id = window_id.substr(0, window_id.find('\n'));
  e2e::run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", window_id});
  ASSERT_TRUE(kavlo.wait_for([&] { return (*kavlo.window("launcher"))["focused"] == true; }));
  e2e::run_tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "ctrl+o"});

  EXPECT_TRUE(kavlo.wait_for([&] {
    return kavlo.eval("launcher", "JSON.stringify(window.__menu)")["value"] ==
           "[\"Open Project…\"]";
  })) << kavlo.eval("launcher", "JSON.stringify(window.__menu)").dump();
  EXPECT_TRUE(kavlo.wait_for([&] {
    Json panels = kavlo.request({{"op", "panels"}})["panels"];
    return panels.size() == 1 && panels[0]["title"] == "Open Project";
  })) << kavlo.request({{"op", "panels"}}).dump();
}

// Ctrl+O in an editor asks for another project without closing this one: cancelling the picker
// leaves the project open where it was.
TEST(PersonE2E, ControlOInAnEditorKeepsItsProjectWhenThePickerIsCancelled) {
  auto home = e2e::new_home();
  const auto sans = home.path() / "Sans.ufo";
  local_test::make_ufo(sans);
  // The last argument is the command line: the app starts with this project already named.
  KavloProcess kavlo({home.path(), {}, {}, {sans.string()}});
  ASSERT_TRUE(kavlo.wait_for([&] { return e2e::editor_view(kavlo).has_value(); },
                             std::chrono::seconds(60)));
  const std::string editor = *e2e::editor_view(kavlo);
  ASSERT_TRUE(e2e::menu_enabled(kavlo, "editor:Open Project…"))
      << kavlo.request({{"op", "menubar"}}).dump();
  kavlo.request({{"op", "panel"}, {"answer", nullptr}});

  // Found by title here: the pattern is a regular expression, so the dot is escaped and the caret
  // ties it to the start.
  std::string window_id = e2e::run_tool(
      {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Sans\\.ufo — "});
  window_id = window_id.substr(0, window_id.find('\n'));
  e2e::run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", window_id});
  // The window keeps the label "launcher" while it shows the editor.
  ASSERT_TRUE(kavlo.wait_for([&] { return (*kavlo.window("launcher"))["focused"] == true; }));
  e2e::run_tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "ctrl+o"});

  // The picker must have been asked for before the checks below, which would otherwise hold simply
  // because nothing had happened yet.
  ASSERT_TRUE(kavlo.wait_for([&] {
    Json panels = kavlo.request({{"op", "panels"}})["panels"];
    return panels.size() == 1 && panels[0]["title"] == "Open Project";
  })) << kavlo.request({{"op", "panels"}}).dump();
  // The same view label as before the key press, so a closed and reopened project would not pass
  // unless it reused that label.
  EXPECT_TRUE(e2e::has_view(kavlo, "launcher", editor)) << kavlo.state().dump();
  EXPECT_EQ(kavlo.eval(editor, "document.readyState")["value"], "complete");
}

}  // namespace
}  // namespace kavlo

// The real kavlo on a real display: start-up, windows, the command bridge and exit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "kavlo_process.hpp"
#include "support/process.hpp"

namespace kavlo {
namespace {

using e2e::Json;
using e2e::KavloProcess;
using e2e::page_ready;

// Both the command name and the arguments are dumped as JSON, which is also valid JavaScript, so
// quotes in them cannot end the expression early. For new_project_window with no arguments the
// page runs window.kavlo.invoke("new_project_window", {}). The reply holds "value" when the call
// resolves and "rejected" with the message when it is refused.
Json invoke(KavloProcess& kavlo, const std::string& view, const std::string& command,
            const Json& args) {
  return kavlo.eval(view, "window.kavlo.invoke(" + Json(command).dump() + ", " + args.dump() + ")");
}

TEST(ShellE2E, FirstRunMaximizesThenLaterRunsRestoreTheSavedGeometry) {
  auto home = e2e::new_home();
  {
    KavloProcess kavlo({home.path(), {}});
    // The window can exist before it is maximized, so the wait covers both, and the optional is
    // read only once it has a value.
    ASSERT_TRUE(kavlo.wait_for([&] {
      auto w = kavlo.window("launcher");
      return w && (*w)["maximized"] == true;
    })) << kavlo.state().dump();
    EXPECT_EQ((*kavlo.window("launcher"))["title"], "kavlo.app");
    ASSERT_TRUE(page_ready(kavlo, "launcher"));
    EXPECT_EQ(kavlo.eval("launcher", "document.title")["value"], "kavlo.app");
    // A launcher opened at start-up has no start payload, unlike the windows that
    // new_project_window opens in the next test.
    EXPECT_EQ(kavlo.eval("launcher", "window.__kavloStart === undefined")["value"], true);
    // The page has run its script: the version is filled in.
    ASSERT_TRUE(kavlo.wait_for([&] {
      return kavlo.eval("launcher", "document.getElementById('version').textContent")["value"] ==
             "0.1.39";
    }));
    // The page's frames reach the screen when the UI process composites them, later under load,
    // so the screen is captured until the page shows or the wait gives up.
    auto shot = (e2e::artifacts_dir() / "launcher.png").string();
    // An empty window with its menu bar compresses to about 13 KB; the page doubles that.
    EXPECT_TRUE(kavlo.wait_for([&] {
      e2e::run_tool({"/usr/bin/import", "-window", "root", shot});
      // The limit lies between the 13 KB of an empty window and about twice that, so either side
      // has room for small differences in rendering.
      return std::filesystem::file_size(shot) > 20000u;
    })) << "the launcher page looks blank: "
        << shot;
    kavlo.request({{"op", "close"}, {"window", "launcher"}});
    // The wait for the exit comes before the state file is read and before the second start, so
    // the two runs do not overlap.
    EXPECT_EQ(kavlo.wait_exit(), 0);
  }
  auto state_file = home.path() / "config/app.kavlo.local.prototype/.window-state.json";
  ASSERT_TRUE(std::filesystem::exists(state_file));
  // With exceptions turned off, broken JSON gives a discarded value. It contains no "launcher", so
  // the next check fails with a message instead of throwing.
  Json saved = Json::parse(std::ifstream(state_file), nullptr, false);
  ASSERT_TRUE(saved.contains("launcher")) << saved.dump();
  // These values differ from the maximized first run, so finding them again shows that the second
  // run read the file.
  saved["launcher"]["maximized"] = false;
  saved["launcher"]["width"] = 900;
  saved["launcher"]["height"] = 600;
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the next start.
  std::ofstream(state_file) << saved.dump();

  KavloProcess again({home.path(), {}});
  ASSERT_TRUE(again.wait_for([&] { return again.window("launcher").has_value(); }));
  ASSERT_TRUE(page_ready(again, "launcher"));
  auto launcher = *again.window("launcher");
  EXPECT_EQ(launcher["maximized"], false) << launcher.dump();
  EXPECT_EQ(launcher["width"], 900) << launcher.dump();
}

TEST(ShellE2E, NewWindowsGetFreshNumbersAndTheStartPayload) {
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(page_ready(kavlo, "launcher"));

  // Success is a reply with a null value and nothing else; the new window is noticed through its
  // own name below.
  EXPECT_EQ(invoke(kavlo, "launcher", "new_project_window", Json::object()),
            Json({{"value", nullptr}}));
  ASSERT_TRUE(kavlo.wait_for([&] { return kavlo.window("launcher-1").has_value(); }));
  ASSERT_TRUE(page_ready(kavlo, "launcher-1"));
  EXPECT_EQ(kavlo.eval("launcher-1", "window.__kavloStart")["value"],
            Json({{"action", nullptr}, {"project", nullptr}}));
  // Comparing the text also pins the key order and shows that both keys are present as null, not
  // left out.
  EXPECT_EQ(kavlo.eval("launcher-1", "JSON.stringify(window.__kavloStart)")["value"],
            R"({"action":null,"project":null})");

  kavlo.request({{"op", "close"}, {"window", "launcher-1"}});
  // The closed window must be gone before the next is asked for. Otherwise launcher-1 would still
  // be taken, and getting launcher-2 would not show that numbers are not reused.
  ASSERT_TRUE(kavlo.wait_for([&] { return !kavlo.window("launcher-1"); }));
  invoke(kavlo, "launcher", "new_project_window", Json::object());
  ASSERT_TRUE(kavlo.wait_for([&] { return kavlo.window("launcher-2").has_value(); }));

  // The command exists but the action is unknown, so the refusal comes from checking the argument,
  // not from looking up the command.
  EXPECT_EQ(invoke(kavlo, "launcher", "new_project_window", {{"action", "Open Project..."}}),
            Json({{"rejected", "Unknown project action."}}));
  Json unknown = invoke(kavlo, "launcher", "erase_everything", Json::object());
  ASSERT_TRUE(unknown.contains("rejected")) << unknown.dump();
  // The call leaves out "enabled", and the refusal has to name that argument.
  Json missing = invoke(kavlo, "launcher", "update_menu", {{"checked", Json::array()}});
  ASSERT_TRUE(missing.contains("rejected")) << missing.dump();
  EXPECT_NE(missing["rejected"].get<std::string>().find("enabled"), std::string::npos);
  EXPECT_TRUE(kavlo.window("launcher").has_value()) << "the shell survived bad calls";
}

TEST(ShellE2E, PagesReachOnlyThePageApi) {
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(page_ready(kavlo, "launcher"));
  // Sorting makes the result independent of the order of definition. Comparing the full list means
  // that one more key on the object fails the test.
  EXPECT_EQ(kavlo.eval("launcher", "Object.keys(window.kavlo).sort().join()")["value"],
            "app,dialog,invoke");
  EXPECT_EQ(kavlo.eval("launcher", "Object.keys(window.kavlo.dialog).sort().join()")["value"],
            "open,save");
  EXPECT_EQ(kavlo.eval("launcher", "window.kavlo.app.getVersion()")["value"], "0.1.39");
  EXPECT_TRUE(invoke(kavlo, "launcher", "dialog:message", {{"message", "x"}}).contains("rejected"));

  // The answer is set before the page asks, because the eval below does not return until save has
  // a result.
  kavlo.request({{"op", "panel"}, {"answer", "/tmp/NewFamily.ufo"}});
  EXPECT_EQ(kavlo.eval("launcher",
                       "window.kavlo.dialog.save({title: 'Create UFO', defaultPath: "
                       "'NewFamily.ufo'})")["value"],
            "/tmp/NewFamily.ufo");
  Json panels = kavlo.request({{"op", "panels"}});
  // Asserted, not just expected, because the lines below index the first panel.
  ASSERT_EQ(panels["panels"].size(), 1u) << panels.dump();
  EXPECT_EQ(panels["panels"][0]["kind"], "save");
  EXPECT_EQ(panels["panels"][0]["title"], "Create UFO");
  // The suggested name comes from the page's defaultPath, while the path returned above is the
  // answer set by the test.
  EXPECT_EQ(panels["panels"][0]["name"], "NewFamily.ufo");
}

TEST(ShellE2E, ClosingTheLastWindowEndsEverything) {
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(page_ready(kavlo, "launcher"));
  invoke(kavlo, "launcher", "new_project_window", Json::object());
  ASSERT_TRUE(kavlo.wait_for([&] { return kavlo.window("launcher-1").has_value(); }));
  kavlo.request({{"op", "close"}, {"window", "launcher"}});
  // The first window has to be gone before the second is closed, so that the exit can be tied to
  // the last window.
  ASSERT_TRUE(kavlo.wait_for([&] { return !kavlo.window("launcher"); }));
  kavlo.request({{"op", "close"}, {"window", "launcher-1"}});
  EXPECT_EQ(kavlo.wait_exit(), 0);
  // WebKit's helper processes carry kavlo's environment; none may outlive it.
  const std::string marker = "XDG_DATA_HOME=" + (home.path() / "data").string();
  EXPECT_TRUE(kavlo.wait_for(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
          // Entries that are not processes, or whose environment cannot be read, give an empty
          // text and count as no match.
          std::ifstream environ(entry.path() / "environ", std::ios::binary);
          // Variables in environ are separated by NUL bytes, so the file is read whole and
          // searched as one string.
          std::string text((std::istreambuf_iterator<char>(environ)), {});
          if (text.find(marker) != std::string::npos) return false;
        }
        return true;
      },
      std::chrono::seconds(10)));
}

// A start while kavlo runs in the same user session hands over to it: the running one brings
// its most recent window forward, and the new one ends at once without a window of its own.
TEST(ShellE2E, ASecondStartBringsTheFirstForwardAndEnds) {
  // The hand-over has to work with and without a session bus, and each pass uses a fresh home so
  // that nothing carries over.
  for (const bool bus : {true, false}) {
    SCOPED_TRACE(bus ? "with a session bus" : "without a session bus");
    auto home = e2e::new_home();
    KavloProcess kavlo({home.path(), bus ? e2e::Environment{} : e2e::without_bus(home.path())});
    ASSERT_TRUE(page_ready(kavlo, "launcher"));
    invoke(kavlo, "launcher", "new_project_window", Json::object());
    ASSERT_TRUE(kavlo.wait_for([&] { return kavlo.window("launcher-1").has_value(); }));
    ASSERT_TRUE(page_ready(kavlo, "launcher-1"));

    // The user turns away: every window of the first kavlo is minimized.
    auto focused_windows = [&] {
      int focused = 0;
      // A missing window list, or a window without "focused", adds nothing to the count.
      for (const auto& w : kavlo.state().value("windows", Json::array())) {
        focused += w.value("focused", false) ? 1 : 0;
      }
      return focused;
    };
    std::istringstream ids(e2e::run_tool(
        {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(kavlo.pid())}));
    for (std::string id; ids >> id;) {
      // With --sync xdotool waits until the window is really minimized before the next one is
      // handled.
      e2e::run_tool({"/usr/bin/xdotool", "windowminimize", "--sync", id});
    }
    // Starting from no focused window means that a focused one later must come from the second
    // start.
    ASSERT_TRUE(kavlo.wait_for([&] { return focused_windows() == 0; })) << kavlo.state().dump();

    // It gets the first program's environment, so both share the same home and session settings.
    auto second = support::spawn({.argv = {KAVLO_E2E_BINARY},
                                  .env_set = kavlo.environment(),
                                  .in = support::Stdio::kNull,
                                  .err = support::Stdio::kPipe});
    ASSERT_TRUE(second) << second.error();
    support::UniqueFd second_err = second->take_stderr();
    std::optional<int> status;
    ASSERT_TRUE(kavlo.wait_for([&] {
      auto ended = second->try_wait();
      // The outer result tells whether the check worked and the inner optional whether the program
      // has ended; status stays empty while it still runs.
      if (ended && *ended) status = **ended;
      return status.has_value();
    })) << "the second start is still running";
    EXPECT_EQ(status, 0);
    // It ended quietly: a start that hands over leaves nothing for GLib to warn about.
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(second_err.get(), buffer, sizeof buffer)) > 0;) {
      said.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
    // Exactly one of the two windows may come forward. Restoring both, or neither, would not give
    // 1.
    EXPECT_TRUE(kavlo.wait_for([&] { return focused_windows() == 1; })) << kavlo.state().dump();
    // Still the two windows from before, so the hand-over opened no third one.
    EXPECT_EQ(kavlo.state()["windows"].size(), 2u);
  }
}

}  // namespace

namespace {

TEST(ShellE2E, WithoutADisplaySaysWhyItCouldNotStart) {
  // Forcing the x11 backend keeps GDK from picking another display system that happens to be
  // available.
  auto child = support::spawn({.argv = {KAVLO_E2E_BINARY},
                               .env_set = {{"DISPLAY", ":987"}, {"GDK_BACKEND", "x11"}},
                               .in = support::Stdio::kNull,
                               .out = support::Stdio::kNull,
                               .err = support::Stdio::kPipe});
  ASSERT_TRUE(child) << child.error();
  support::UniqueFd err = child->take_stderr();
  std::string output;
  char buffer[4096];
  // The output is read to its end before waiting for the exit, since a child blocked on a full
  // pipe would not end. A read broken off by a signal is tried again.
  for (ssize_t n; (n = ::read(err.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    // Any other read error stops the test here, before -1 could be turned into a huge length.
    ASSERT_GT(n, 0);
    output.append(buffer, static_cast<std::size_t>(n));
  }
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  // The newline is part of the search, so the message must end right after the display name; other
  // output may stand around it.
  EXPECT_NE(output.find("kavlo.app could not start: cannot open display: :987\n"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace kavlo

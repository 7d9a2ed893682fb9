/*
 * Runs the application against a temporary config home and the test resource tree, and gives tests
 * short ways to drive and inspect it. Commands go in through the shell as a page would send them;
 * results are read back from the shell's views and scripts or from the session registry. Registry
 * readers hold it just for the call and hand back copies or counts.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/startup.hpp"
#include "app_fixture.hpp"
#include "local_fixture.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::local_test {

using platform::Json;

// The whole application on the headless desktop, finding the real kavlo-local in the build's
// resource tree. Quitting at the end stops every runtime still registered.
class LocalAppTest : public AppTest {
 protected:
  void SetUp() override {
    // Both directories are set before start_app(), so the application starts with them in place.
    shell.set_config_home(home.path().string());
    shell.set_resource_dir(KAVLO_TEST_RESOURCE_DIR);
    start_app();
  }

  // The variable belongs to the whole process, so an override left set would reach the next test.
  void TearDown() override {
    ::unsetenv("KAVLO_LOCAL_RUNTIME");
    AppTest::TearDown();
  }

  // Set before any command runs; read by tasks only while a command runs.
  static void use_runtime(const std::string& path) {
    ::setenv("KAVLO_LOCAL_RUNTIME", path.c_str(), 1);
  }

  support::Result<Json> open(const std::string& view, const std::string& project,
                             Json options = Json::object()) {
    // Replaces a "project" already in the options; they are taken by value, so the caller's object
    // is unchanged.
    options["project"] = project;
    return shell.invoke(view, "open_project", std::move(options));
  }

  std::string new_window() {
    EXPECT_TRUE(windows::create(app, std::nullopt, std::nullopt));
    // The counter is read after creation: at 3, the new window is "launcher-2". No other window
    // may be created in between.
    return "launcher-" + std::to_string(app.window_counter.load() - 1);
  }

  // Plain values, usable after the registry has been released.
  struct SessionCopy {
    std::string label;
    fs::path project;
    std::string url;
    pid_t pid = -1;
    fs::path temp_dir;
  };

  // Empty both when the registry cannot be held and when the window has no session.
  std::optional<SessionCopy> session(const std::string& window) {
    auto sessions = app.sessions.hold();
    if (!sessions) return std::nullopt;
    const core::LocalSession* s = sessions->by_window(window);
    if (!s) return std::nullopt;
    return SessionCopy{s->view, s->project, support::to_string(s->url), s->child.pid(),
                       s->temp_dir.path()};
  }

  // Also 0 when the registry cannot be held.
  std::size_t session_count() {
    auto sessions = app.sessions.hold();
    return sessions ? sessions->all().size() : 0;
  }

  static platform::ViewSpec cloud_view(const std::string& label) {
    platform::ViewSpec view;
    view.label = label;
    view.url = "kavlo-cloud://localhost/";
    return view;
  }

  // The page events run in a view, leaving out its start-up scripts.
  std::vector<std::string> events(const std::string& view) {
    std::vector<std::string> sent;
    for (auto& script : shell.scripts(view)) {
      if (script.starts_with("window.dispatchEvent(")) sent.push_back(std::move(script));
    }
    return sent;
  }

  // An empty string when no event was sent.
  std::string last_event(const std::string& view) {
    auto sent = events(view);
    return sent.empty() ? std::string() : sent.back();
  }

  // False for an unknown view as well as a hidden one.
  bool visible(const std::string& view) {
    auto info = shell.view(view);
    return info && info->visible;
  }

  support::TempDir home = *support::TempDir::create("kavlo-home-");
  support::TempDir fonts_dir = *support::TempDir::create("kavlo-fonts-");
  // Needs the directory to exist, so it is declared after fonts_dir; symlinks are resolved so that
  // it compares equal to other canonical paths.
  const fs::path fonts = fs::canonical(fonts_dir.path());
};

}  // namespace kavlo::local_test

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "core/app.hpp"
#include "core/config.hpp"
#include "eventually.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/executor.hpp"
#include "support/temp_dir.hpp"
#include "support/url.hpp"

namespace kavlo {

// An application on the headless desktop, with the HTTP clients start-up makes. A test that
// changes the configuration they are made from makes them again. The pool is emptied before
// the app goes away, since tasks refer to it.
class AppTest : public testing::Test {
 protected:
  AppTest() {
    make_clients();
    shell.set_command_handler([this](const std::string& name, platform::Json args,
                                     const std::string& view, platform::Reply reply) {
      app::dispatch_command(app, name, std::move(args), view, std::move(reply));
    });
  }

  void make_clients() {
    auto made = app::create_clients(app);
    EXPECT_TRUE(made) << made.error();
  }

  // Quits an application that start_app() runs, then empties the pool.
  void TearDown() override {
    if (runner.joinable()) {
      shell.quit();
      runner.join();
    }
    pool.reset();
  }

  // Runs the whole application on its own thread as main() does, until it quits; `status` is
  // its exit status once `runner` has ended.
  void start_app(std::optional<std::string> notice = std::nullopt,
                 std::vector<std::string> projects = {}) {
    runner = std::thread([this, notice, projects = std::move(projects)] {
      status = app::run_app(app, notice, projects);
    });
    ASSERT_TRUE(support::testing::eventually([&] { return app.menus != nullptr; }));
  }

  // A project view as the window code would add it.
  static platform::ViewSpec project_view(const std::string& label) {
    platform::ViewSpec view;
    view.label = label;
    view.url = "kavlo-editor://localhost";
    return view;
  }

  // Records a running project as opening one would.
  void register_session(const std::string& window, core::LocalSession session) {
    auto sessions = app.sessions.hold();
    ASSERT_TRUE(sessions) << sessions.error();
    sessions->add(window, std::move(session));
  }

  static support::Url url_of(const std::string& text) { return *support::parse_url(text); }

  platform::headless::HeadlessShell shell;
  core::Config config = *core::produce_config();
  std::optional<support::Executor> pool{std::in_place};
  core::App app{shell, config, *pool};
  std::thread runner;
  int status = -1;
};

}  // namespace kavlo

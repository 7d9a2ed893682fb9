// The test program's own start: one GtkShell whose loop runs here on the main thread while
// GoogleTest runs on a worker. With --scenario=NAME it instead plays one short life of a shell
// (start, end, restart), for the tests that need a loop of their own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "desktop.hpp"
#include "platform/test_control/test_control.hpp"
#include "support/temp_dir.hpp"

namespace kavlo {
namespace {

using namespace gtk_e2e;

void set_home(const std::filesystem::path& home) {
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
}

// Setup fails: the loop ends at once with a message and a failure status.
int setup_fails() {
  platform::gtk::GtkShell shell(test_options());
  return shell.run({window_spec("only")}, [] { return platform::Status(support::fail("nope")); });
}

// The last window goes away: the loop ends, the program hears of it once, and a worker's late
// call to the main thread fails instead of hanging.
int last_window() {
  platform::gtk::GtkShell shell(test_options());
  std::atomic<int> exits = 0;
  platform::Events events;
  events.exiting = [&] { ++exits; };
  shell.set_events(events);
  std::thread worker;
  std::string late;
  const int status = shell.run({window_spec("only")}, [&] {
    worker = std::thread([&] {
      (void)shell.destroy_window("only");
      while (exits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      auto call = shell.run_on_main([] {});
      late = call ? "ran" : call.error();
    });
    return platform::Status{};
  });
  worker.join();
  std::printf("status=%d exits=%d late=%s\n", status, exits.load(), late.c_str());
  return 0;
}

// Writes (or reads back) the launcher origin's local storage, then quits.
int storage(bool write) {
  platform::gtk::GtkShell shell(test_options());
  shell.set_assets(test_assets());
  std::thread worker;
  std::string seen = "unset";
  shell.run({window_spec("only")}, [&] {
    worker = std::thread([&] {
      if (loaded(shell, "only", kAssetPage)) {
        auto value =
            eval(shell, "only",
                 write ? "localStorage.setItem('kept', 'yes'); localStorage.getItem('kept')"
                       : "localStorage.getItem('kept')");
        seen = value ? value->dump() : value.error();
      }
      shell.quit();
    });
    return platform::Status{};
  });
  worker.join();
  std::printf("storage=%s\n", seen.c_str());
  return 0;
}

// A shell driven from outside through the test-control socket, as the end-to-end driver does.
int controlled(const std::string& socket) {
  platform::gtk::GtkShell shell(test_options());
  shell.set_assets(test_assets());
  // The page's one command waits for an open panel on a worker and returns the first path.
  shell.set_command_handler(
      [&shell](const std::string&, Json, const std::string&, platform::Reply reply) {
        std::thread([&shell, reply] {
          platform::PanelRequest request;
          request.title = "Open Project";
          request.default_path = "/fonts/Sans.ufo";
          request.filters = {{"UFO", {"ufo"}}};
          auto chosen = platform::first_choice(platform::wait_for_panel(shell, request));
          if (!chosen) return reply(chosen.failure());
          reply(*chosen ? Json(**chosen) : Json(nullptr));
        }).detach();
      });
  platform::Events events;
  events.menu_clicked = [&shell](const std::string& id) {
    (void)shell.run_script("only", "window.clicked = " + Json(id).dump());
  };
  shell.set_events(events);
  platform::test_control::start(shell, socket);
  return shell.run({window_spec("only")}, [&shell] {
    platform::MenuBar bar = standard_menu_bar();
    bar.menus[1].items = {{platform::MenuItem::Kind::kPlain, "launcher:New Window", "New Window",
                           "CmdOrCtrl+N", platform::MenuRole::kNone, true, false},
                          {platform::MenuItem::Kind::kCheck, "launcher:Pen", "Pen", "",
                           platform::MenuRole::kNone, false, true}};
    auto id = shell.build_menu_bar(bar);
    if (!id) return platform::Status(id.failure());
    return shell.install_menu_bar(*id);
  });
}

int scenario(std::string_view name, const char* argument) {
  if (name == "controlled" && argument) return controlled(argument);
  if (name == "setup-fails") return setup_fails();
  if (name == "last-window") return last_window();
  if (name == "storage-write") return storage(true);
  if (name == "storage-read") return storage(false);
  std::fprintf(stderr, "unknown scenario %.*s\n", static_cast<int>(name.size()), name.data());
  return 2;
}

platform::Events recording_events() {
  platform::Events events;
  events.close_requested = [](const std::string& window) {
    Desktop& d = desktop();
    std::lock_guard lock(d.mutex);
    d.close_requests.push_back(window);
    return d.keep_open.count(window) > 0;
  };
  events.destroyed = [](const std::string& window) {
    Desktop& d = desktop();
    std::lock_guard lock(d.mutex);
    d.destroyed.push_back(window);
  };
  events.menu_clicked = [](const std::string& id) {
    Desktop& d = desktop();
    std::lock_guard lock(d.mutex);
    d.clicks.push_back(id);
  };
  return events;
}

}  // namespace
}  // namespace kavlo

using namespace kavlo::gtk_e2e;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view kFlag = "--scenario=";
    if (std::string_view(argv[i]).starts_with(kFlag)) {
      return kavlo::scenario(argv[i] + kFlag.size(), i + 1 < argc ? argv[i + 1] : nullptr);
    }
  }
  testing::InitGoogleTest(&argc, argv);
  // Scenarios started by the tests inherit this home, so a restart finds what was stored.
  auto home = support::TempDir::create("kavlo-gtk-e2e-");
  if (!home) {
    std::fprintf(stderr, "%s\n", home.error().c_str());
    return 1;
  }
  kavlo::set_home(home->path());

  kavlo::platform::gtk::GtkShell shell(test_options());
  Desktop& d = desktop();
  d.shell = &shell;
  d.state_file = (home->path() / "window-state.json").string();
  shell.set_assets(test_assets());
  shell.register_scheme(kTestScheme,
                        [](const std::string& view, kavlo::platform::SchemeRequest request,
                           kavlo::platform::Responder respond) {
                          auto handler = desktop().read(desktop().scheme);
                          if (!handler)
                            return respond(kavlo::platform::SchemeResponse{404, {}, {}});
                          handler(view, std::move(request), std::move(respond));
                        });
  shell.set_command_handler([](const std::string& command, Json args, const std::string& view,
                               kavlo::platform::Reply reply) {
    auto handler = desktop().read(desktop().commands);
    if (!handler) return reply(support::fail("no commands in this test"));
    handler(command, std::move(args), view, std::move(reply));
  });
  shell.set_events(kavlo::recording_events());
  shell.enable_window_state(d.state_file);

  int failed = 1;
  std::thread tests;
  // A window of its own keeps the loop alive while tests open and close theirs.
  const int status = shell.run({window_spec("home")}, [&] {
    tests = std::thread([&] {
      failed = RUN_ALL_TESTS();
      shell.quit();
    });
    return kavlo::platform::Status{};
  });
  tests.join();
  return failed != 0 ? failed : status;
}

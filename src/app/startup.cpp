#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/assets.hpp"
#include "app/build_settings.hpp"
#include "app/commands.hpp"
#include "app/labels.hpp"
#include "app/page_api.hpp"
#include "menus/project_menu.hpp"
#include "support/fd.hpp"
#include "transport/editor_protocol.hpp"

namespace app {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;
constexpr int kConfigFailedStatus = 101;
constexpr const char* kWindowStateFile = ".window-state.json";
constexpr const char* kProjectCloseScript =
    "window.dispatchEvent(new CustomEvent('project-close',{detail:'close-window'}))";

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

}  // namespace

Config configuration_on_own_thread() {
  struct Job {
    std::optional<support::Result<Config>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  int error = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        static_cast<Job*>(arg)->result.emplace(produce_config());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    fatal("unable to create thread with 8MiB stack: " + support::os_error_text(error));
  }
  pthread_setname_np(thread, "kavlo-config");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "producing the built-in configuration failed during creation: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    std::exit(kConfigFailedStatus);
  }
  return std::move(**job.result);
}

support::Status setup_hook(App& app, const std::optional<std::string>& notice) {
  if (auto menus = project_menu::setup(app); !menus) return menus;
  const std::string product = product_name_or_default(app.config);
  auto launcher = app.shell.window(std::string(kFirstWindowLabel));
  if (!launcher) return support::fail("Missing launcher window.");
  auto config_dir = app.shell.config_dir(app.config.identifier);
  if (!config_dir) return support::fail(config_dir.error());
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(*config_dir) / kWindowStateFile, error)) {
    if (auto maximized = app.shell.maximize(launcher->label); !maximized) return maximized;
  }
  const std::string title = app.config.product_name == "kavlo" ? "kavlo.app" : product;
  if (auto titled = app.shell.set_title(launcher->label, title); !titled) return titled;
  if (notice) app.shell.message_dialog(product, *notice);
  return {};
}

platform::Events run_events(App& app) {
  platform::Events events;
  events.exiting = [&app] {
    auto sessions = app.sessions.lock();
    if (!sessions) return;
    // The lock stays held through every stop so each runtime is told to end before we do.
    local::SessionRegistry taken = std::exchange(**sessions, {});
    while (!taken.empty()) {
      local::stop_runtime(taken.begin()->second.child);
      taken.erase(taken.begin());
    }
  };
  events.close_requested = [&app](const std::string& window) {
    for (const auto& view : app.shell.views(window)) {
      if (!project_view(view.label)) continue;
      (void)app.shell.run_script(view.label, kProjectCloseScript);
      return true;
    }
    return false;
  };
  events.destroyed = [&app](const std::string& window) {
    project_menu::forget(app, window);
    app.tasks.spawn([&app, window] {
      std::optional<local::LocalSession> taken;
      {
        auto sessions = app.sessions.lock();
        if (!sessions) return;
        auto entry = (*sessions)->find(window);
        if (entry == (*sessions)->end()) return;
        taken.emplace(std::move(entry->second));
        (*sessions)->erase(entry);
      }
      local::stop_runtime(taken->child);
    });
  };
  events.focus_changed = [&app](const std::string& window, bool focused) {
    if (focused) project_menu::focused(app, window);
  };
  events.menu_clicked = [&app](const std::string& id) { project_menu::clicked(app, id); };
  return events;
}

int run_app(App& app, std::optional<std::string> notice) {
  platform::Shell& shell = app.shell;
  if (auto editor = editor_protocol::register_scheme(app); !editor) fatal(editor.error());
  auto cloud_client = support::HttpClient::create(support::Proxy::from_environment,
                                                  build_settings::kTestCaBundle);
  if (!cloud_client) fatal("cloud API transport: " + cloud_client.error());
  app.cloud_client = std::move(*cloud_client);
  if (auto dir = shell.config_dir(app.config.identifier)) {
    shell.enable_window_state((std::filesystem::path(*dir) / kWindowStateFile).string());
  }
  shell.set_assets(load_asset);
  shell.set_command_handler([&app](const std::string& name, platform::Json args,
                                   const std::string& view, platform::Reply reply) {
    dispatch_command(app, name, std::move(args), view, std::move(reply));
  });
  shell.set_events(run_events(app));
  platform::WindowSpec launcher = app.config.launcher_window;
  launcher.init_scripts.insert(launcher.init_scripts.begin(), page_api_script());
  return shell.run({launcher}, [&app, notice] { return setup_hook(app, notice); });
}

int start(const ShellFactory& make_shell, const std::function<void(platform::Shell&)>& before_run) {
  const Config config = configuration_on_own_thread();
  std::unique_ptr<platform::Shell> shell = make_shell(config);
  if (!shell) fatal("kavlo.app could not start: the desktop is unavailable");
  if (before_run) before_run(*shell);
  std::optional<support::Executor> tasks(std::in_place);
  int status = 0;
  {
    App app(*shell, config, *tasks);
    status = run_app(app, std::nullopt);
    tasks.reset();  // every task refers to the app; let them finish first
  }
  return status;
}

}  // namespace app

#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stop_token>

#include "app/commands.hpp"
#include "app/startup_trace.hpp"
#include "cloud/scheme.hpp"
#include "core/assets.hpp"
#include "core/labels.hpp"
#include "core/page_api.hpp"
#include "core/page_events.hpp"
#include "editor_proxy/editor_proxy.hpp"
#include "local/close_project.hpp"
#include "local/runtime_process.hpp"
#include "menus/menu_sync.hpp"
#include "support/fd.hpp"
#include "support/utf8.hpp"
#include "update/bundle_name.hpp"
#include "update/bundle_updater.hpp"
#include "update/restart.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::app {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;
constexpr int kConfigFailedStatus = 101;
constexpr const char* kWindowStateFile = ".window-state.json";
constexpr const char* kOpenEvent = "desktop-open";
constexpr const char* kProjectCloseScript =
    "window.dispatchEvent(new CustomEvent('project-close',{detail:'close-window'}))";

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

}  // namespace

core::Config configuration_on_own_thread() {
  struct Job {
    std::optional<support::Result<core::Config>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  int error = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        static_cast<Job*>(arg)->result.emplace(core::produce_config());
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

support::Status create_clients(core::App& app) {
  const std::stop_token exiting = app.exiting.get_token();
  // The cloud service and the update server share one transport: the same proxy and
  // certificates, one thread, and the certificates read once.
  constexpr const char* kInternetFailed = "cloud API transport: ";
  auto certificates = support::ca_certificates_with(app.config.extra_ca_bundle);
  if (!certificates) {
    return support::fail(certificates.error_kind(), kInternetFailed + certificates.error());
  }
  auto internet = support::HttpTransport::create(support::Proxy::kFromEnvironment,
                                                 std::move(*certificates), exiting);
  if (!internet) return support::fail(internet.error_kind(), kInternetFailed + internet.error());
  // A proxy would see the runtimes' secrets, and could not reach their loopback addresses.
  // Transfers to runtimes end with the sessions, so that none keeps the program from exiting.
  auto runtimes = support::HttpTransport::create(support::Proxy::kNone, "", app.sessions.closing());
  if (!runtimes) {
    return support::fail(runtimes.error_kind(),
                         std::string(editor_proxy::kClientFailed) + ": " + runtimes.error());
  }
  app.cloud_client = support::HttpClient::over(*internet);
  app.update_client = support::HttpClient::over(*internet);
  app.runtime_transport = std::move(*runtimes);
  app.runtime_client = support::HttpClient::over(app.runtime_transport);
  return {};
}

support::Status setup_hook(core::App& app, const std::optional<std::string>& notice) {
  trace_startup("windows built");
  if (auto menus = menus::setup(app); !menus) return menus;
  const std::string product = core::product_name_or_default(app.config);
  auto launcher = app.shell.window(std::string(core::kFirstWindowLabel));
  if (!launcher) return support::fail("Missing launcher window.");
  auto config_dir = app.shell.config_dir(app.config.identifier);
  if (!config_dir) return config_dir.failure();
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(*config_dir) / kWindowStateFile, error)) {
    if (auto maximized = app.shell.maximize(launcher->label); !maximized) return maximized;
  }
  const std::string title = app.config.product_name == "kavlo" ? "kavlo.app" : product;
  if (auto titled = app.shell.set_title(launcher->label, title); !titled) return titled;
  if (notice) app.shell.message_dialog(product, *notice);
  trace_startup("set up");
  return {};
}

std::vector<std::string> command_line_projects(int argc, const char* const* argv) {
  std::vector<std::string> projects;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !*argv[i]) continue;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(argv[i], error);
    projects.push_back(error ? std::string(argv[i]) : path.lexically_normal().string());
  }
  return projects;
}

namespace {

// The paths the launcher page can be given: it carries them as JSON text, which would turn
// bytes that are not UTF-8 into another path. Those are refused with the open panel's text.
std::vector<std::string> page_safe(core::App& app, const std::vector<std::string>& paths) {
  std::vector<std::string> safe;
  for (const auto& path : paths) {
    if (support::valid_utf8(path)) {
      safe.push_back(path);
    } else {
      app.shell.message_dialog(core::product_name_or_default(app.config), support::kNotUtf8);
    }
  }
  return safe;
}

}  // namespace

void open_handed_over(core::App& app, const std::vector<std::string>& paths) {
  const std::vector<std::string> projects = page_safe(app, paths);
  auto open = app.shell.windows();
  if (open.empty()) return;
  // The current window is the focused one; when the desktop has put another program in front,
  // the newest.
  std::string current = open.back().label;
  for (const auto& window : open) {
    if (window.focused) current = window.label;
  }
  bool current_free = true;
  for (const auto& view : app.shell.views(current)) {
    if (core::is_project_view(view.label)) current_free = false;
  }
  for (const auto& project : projects) {
    // The launcher page opens the path as its Open Project does, errors and all.
    if (current_free && core::is_launcher_label(current)) {
      current_free = false;
      (void)core::send_page_event(app.shell, current, kOpenEvent, platform::Json(project));
      (void)app.shell.focus_window(current);
    } else {
      (void)windows::create(app, std::nullopt, std::filesystem::path(project));
    }
  }
}

platform::Events event_handlers(core::App& app) {
  platform::Events events;
  // Runs on the main thread, so it never waits for the registry: an open in progress gives
  // up, and sessions that a task holds are stopped by that task when it lets go.
  events.exiting = [&app] { app.sessions.end_all(); };
  events.close_requested = [&app](const std::string& window) {
    for (const auto& view : app.shell.views(window)) {
      if (!core::is_project_view(view.label)) continue;
      // A page that is gone would never answer; the window closes without it.
      if (view.crashed) return false;
      (void)app.shell.run_script(view.label, kProjectCloseScript);
      return true;
    }
    return false;
  };
  events.page_crashed = [&app](const std::string& view) {
    if (core::is_launcher_label(view)) {
      (void)app.shell.reload_view(view);
    } else if (core::is_project_view(view)) {
      app.tasks.submit([&app, view] { (void)local::close_crashed_project(app, view); });
    }
  };
  events.destroyed = [&app](const std::string& window) {
    menus::forget(app, window);
    app.tasks.submit([&app, window] { app.sessions.end_session(window); });
  };
  events.focus_changed = [&app](const std::string& window, bool focused) {
    if (focused) menus::apply_to_focus(app, window);
  };
  events.menu_clicked = [&app](const std::string& id) { menus::dispatch_click(app, id); };
  events.open_requested = [&app](const std::vector<std::string>& paths) {
    open_handed_over(app, paths);
  };
  return events;
}

int run_app(core::App& app, std::optional<std::string> notice,
            const std::vector<std::string>& projects) {
  platform::Shell& shell = app.shell;
  // Session folders of a shell that was killed are nobody's any more.
  local::remove_abandoned_session_folders();
  if (auto editor = editor_proxy::register_scheme(app); !editor) fatal(editor.error());
  cloud::register_scheme(app);
  if (auto dir = shell.config_dir(app.config.identifier)) {
    shell.enable_window_state((std::filesystem::path(*dir) / kWindowStateFile).string());
  }
  shell.set_assets(core::load_asset);
  shell.set_command_handler([&app](const std::string& name, platform::Json args,
                                   const std::string& view, platform::Reply reply) {
    dispatch_command(app, name, std::move(args), view, std::move(reply));
  });
  platform::Events events = event_handlers(app);
  events.exiting = [&app, end_sessions = std::move(events.exiting)] {
    app.exiting.request_stop();
    end_sessions();
  };
  shell.set_events(std::move(events));
  trace_startup("handlers registered");
  platform::WindowSpec launcher = app.config.launcher_window;
  launcher.init_scripts.insert(launcher.init_scripts.begin(), core::page_api_script(app.config));
  const bool first_safe = !projects.empty() && support::valid_utf8(projects.front());
  if (first_safe) {
    launcher.init_scripts.push_back(
        "window.__kavloStart = " + windows::start_payload(std::nullopt, projects.front()) + ";");
  }
  return shell.run({launcher}, [&app, notice, &projects, first_safe]() -> support::Status {
    if (auto ready = setup_hook(app, notice); !ready) return ready;
    const std::vector<std::string> rest(projects.begin() + (first_safe ? 1 : 0), projects.end());
    for (const auto& project : page_safe(app, rest)) {
      (void)windows::create(app, std::nullopt, std::filesystem::path(project));
    }
    return {};
  });
}

int start(const std::vector<std::string>& projects, const ShellFactory& make_shell,
          const std::function<void(platform::Shell&)>& before_run,
          const std::function<void(core::Config&)>& adjust_config) {
  trace_startup("main");
  // A failure leaves the soft limit as it was, which the bounded connections get by with.
  (void)support::raise_descriptor_limit();
  core::Config config = configuration_on_own_thread();
  if (adjust_config) adjust_config(config);
  trace_startup("configuration read");
  // Before any window: a bundle left with an earlier name takes the current one and the
  // program starts again from it (this call then does not return).
  const std::optional<std::string> notice =
      update::bundle_name::migrate(core::is_staging(config.identifier));
  // Read before an update can move the program's file: a restart runs the same path again.
  auto invocation = update::current_invocation();
  trace_startup("bundle name checked");
  platform::Options options = core::shell_options(config);
  options.open_paths = projects;
  auto built = make_shell(options);
  trace_startup("shell built");
  if (!built) fatal("kavlo.app could not start: " + built.error());
  if (!*built) return 0;  // another running instance took this start over
  std::unique_ptr<platform::Shell> shell = std::move(*built);
  if (before_run) before_run(*shell);
  std::optional<support::Executor> tasks(std::in_place);
  int status = 0;
  bool restart = false;
  {
    core::App app(*shell, config, *tasks);
    if (auto clients = create_clients(app); !clients) fatal(clients.error());
    app.updaters = update::running_bundle_updaters();
    status = run_app(app, notice, projects);
    tasks.reset();  // every task refers to the app; let them finish first
    restart = app.restart_requested;
  }
  if (restart) {
    // An update has replaced the bundle: its program takes over this process.
    shell.reset();
    auto failed = invocation ? update::exec_again(invocation->program, *invocation)
                             : support::Status(invocation.failure());
    std::fprintf(stderr, "kavlo could not restart after the update: %s\n", failed.error().c_str());
  }
  return status;
}

}  // namespace kavlo::app

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cloud_session.hpp"
#include "core/config.hpp"
#include "core/menu_state.hpp"
#include "core/session_registry.hpp"
#include "core/update_state.hpp"
#include "platform/platform.hpp"
#include "platform/updater.hpp"
#include "support/executor.hpp"
#include "support/guarded.hpp"
#include "support/http.hpp"

namespace kavlo::core {

// A window a project page opened, and when.
struct PageWindow {
  std::string label;
  std::chrono::steady_clock::time_point opened;
};

// The application context every command, scheme handler and event receives. Each record is
// created once at start-up and lives until the process ends.
struct App {
  App(platform::Shell& shell, const Config& config, support::Executor& tasks)
      : shell(shell), config(config), tasks(tasks) {}

  platform::Shell& shell;
  const Config& config;
  support::Executor& tasks;

  // The long-lived HTTP clients, one per purpose; made at start-up (app::create_clients).
  // The cloud service and the update server: environment proxy, one transport between them.
  std::shared_ptr<support::HttpClient> cloud_client;
  std::shared_ptr<support::HttpClient> update_client;
  // Carries every request to the runtimes on loopback, with no proxy: the editor pages' (the
  // editor scheme) and the commands' (runtime_client, a blocking client over it).
  std::shared_ptr<support::HttpTransport> runtime_transport;
  std::shared_ptr<support::HttpClient> runtime_client;
  CloudSessionSlot cloud_session;  // empty until the first cloud sign-in
  SessionRegistry sessions;
  support::Guarded<UpdateState> update;  // held after `sessions` when both are needed
  std::unique_ptr<Menus> menus;          // set by the menu setup, before any event

  // Builds the updater service for this installation; set by start-up.
  platform::UpdaterFactory updaters;
  // Set once an update is installed: the program starts again when its loop has ended.
  std::atomic<bool> restart_requested{false};
  // Requested as the loop ends: child runs and transfers still in flight give up then, so that
  // the tasks waiting on them finish and the program can end.
  std::stop_source exiting;

  // The windows each project page opened (by the page's view label), for their limit.
  support::Guarded<std::map<std::string, std::vector<PageWindow>>> page_windows;
  // The folder last chosen in a panel, by the kind of file it was for (core/panel_places).
  support::Guarded<std::map<std::string, std::filesystem::path>> panel_folders;
  // Process-wide counters: numbers are never reused within a run.
  std::atomic<std::uint64_t> window_counter{1};
  std::atomic<std::uint64_t> editor_counter{1};
};

}  // namespace kavlo::core

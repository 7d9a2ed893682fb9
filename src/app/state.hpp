#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/config.hpp"
#include "app/update_state.hpp"
#include "local/session.hpp"
#include "menus/menu_state.hpp"
#include "platform/platform.hpp"
#include "support/executor.hpp"
#include "support/guarded.hpp"
#include "support/http.hpp"

namespace app {

// The application context every command, scheme handler and event receives. Each record is
// created once at start-up and lives until the process ends.
struct App {
  App(platform::Shell& shell, const Config& config, support::Executor& tasks)
      : shell(shell), config(config), tasks(tasks) {}

  platform::Shell& shell;
  const Config& config;
  support::Executor& tasks;

  std::shared_ptr<support::HttpClient> cloud_client;
  support::Guarded<UpdateState> update;  // locked after `sessions` when both are needed
  support::Guarded<local::SessionRegistry> sessions;
  std::unique_ptr<project_menu::Menus> menus;  // set by the menu setup, before any event

  // Process-wide counters: numbers are never reused within a run.
  std::atomic<std::uint64_t> window_counter{1};
  std::atomic<std::uint64_t> editor_counter{1};
};

}  // namespace app

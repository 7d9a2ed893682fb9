#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app.hpp"

namespace app {

// Builds the desktop shell, or says why it cannot; nothing when another running instance took
// the start over.
using ShellFactory =
    std::function<support::Result<std::unique_ptr<platform::Shell>>(const core::Config&)>;

// The program: configuration, assembly of the shell, its event loop. Returns the exit status.
// `before_run` lets a test driver attach itself to the assembled shell; `adjust_config` lets it
// point the built-in configuration at its own servers.
int start(const ShellFactory& make_shell,
          const std::function<void(platform::Shell&)>& before_run = {},
          const std::function<void(core::Config&)>& adjust_config = {});

// Produces the configuration on its own thread with an 8 MiB stack; stops the process when
// that fails, as nothing can run without it.
core::Config configuration_on_own_thread();

// Assembles the shell around an app and runs its loop.
int run_app(core::App& app, std::optional<std::string> notice);

// Finishes the launcher window once the shell is built.
support::Status setup_hook(core::App& app, const std::optional<std::string>& notice);

// Reacts to window close, destruction, focus, menu clicks and the application's exit.
platform::Events event_handlers(core::App& app);

}  // namespace app

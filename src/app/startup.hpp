#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"

namespace kavlo::app {

// Builds the desktop shell, or says why it cannot; nothing when another running instance took
// the start over.
using ShellFactory =
    std::function<support::Result<std::unique_ptr<platform::Shell>>(const platform::Options&)>;

// The projects named on the command line, made absolute against the folder the start was made
// in: the running instance that opens them may work in another one.
std::vector<std::string> command_line_projects(int argc, const char* const* argv);

// The program: configuration, assembly of the shell, its event loop. Returns the exit status.
// `projects` open as the launcher's Open Project would, or go to the running instance.
// `before_run` lets a test driver attach itself to the assembled shell; `adjust_config` lets it
// point the built-in configuration at its own servers.
int start(const std::vector<std::string>& projects, const ShellFactory& make_shell,
          const std::function<void(platform::Shell&)>& before_run = {},
          const std::function<void(core::Config&)>& adjust_config = {});

// Produces the configuration on its own thread with an 8 MiB stack; stops the process when
// that fails, as nothing can run without it.
core::Config configuration_on_own_thread();

// Makes the app's long-lived HTTP clients from its configuration, each giving up its transfers
// once the app's exit is requested (those to runtimes once their sessions close). Start-up
// makes them before run_app, and so does a test that builds an app; the error names the client
// that could not be made.
support::Status create_clients(core::App& app);

// Assembles the shell around an app and runs its loop; the first window opens the first of
// `projects`, and each further one opens in a window of its own.
int run_app(core::App& app, std::optional<std::string> notice,
            const std::vector<std::string>& projects = {});

// Opens projects that a later start handed over: in the current window when it shows no
// project, else each in a new window.
void open_handed_over(core::App& app, const std::vector<std::string>& projects);

// Finishes the launcher window once the shell is built.
support::Status setup_hook(core::App& app, const std::optional<std::string>& notice);

// Reacts to window close, destruction, focus, menu clicks and the application's exit.
platform::Events event_handlers(core::App& app);

}  // namespace kavlo::app

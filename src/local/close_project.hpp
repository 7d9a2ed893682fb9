#pragma once

#include <optional>
#include <string>

#include "core/app.hpp"

namespace kavlo::local {

// Closes the caller's project view, stops its runtime, and either destroys the window
// ("close-window") or hands it back to its launcher page with the action to perform next.
// Runs on a task thread: it holds the session registry while the runtime is given time to end.
support::Status close_project(core::App& app, const std::string& caller,
                              const std::optional<std::string>& next);

// A project page whose process died is closed as the page would have closed it, and its
// launcher page says what happened. Runs on a task thread, as close_project does.
support::Status close_crashed_project(core::App& app, const std::string& view);

// Opens the UFO that the caller's family was made from in a new launcher window.
support::Status open_original(core::App& app, const std::string& caller);

}  // namespace kavlo::local

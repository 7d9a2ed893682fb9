#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app.hpp"

namespace kavlo::windows {

using support::Result;
using support::Status;

// The launcher actions a page may ask a new window or a closed project to continue with.
inline constexpr std::array<std::string_view, 5> kLauncherActions = {
    "New UFO…", "Open Recent…", "Import Font…", "Open Project…", "Open Cloud Project…"};

bool is_launcher_action(std::string_view action);

// Opens a new project window, sized like the focused one, whose launcher page performs the
// given action or opens the given project once it has loaded.
Status create(core::App& app, const std::optional<std::string>& action,
              const std::optional<std::filesystem::path>& project);

// The start payload {"action": …, "project": …} as JSON text.
std::string start_payload(const std::optional<std::string>& action,
                          const std::optional<std::filesystem::path>& project);

// A project page (editor or cloud view) may have at most a dozen windows that it opened open at
// once, and open at most a dozen within a minute.
Status new_project_window(core::App& app, const std::string& caller,
                          const std::optional<std::string>& action);

Status resume_project(core::App& app, const std::string& caller);

// Shows the editor view with this label in the launcher view's window, creating it if needed.
Status editor_window(core::App& app, const std::string& launcher_view, const std::string& label);

// Adds a project view over the launcher view's window and makes it the active view.
Status show_editor(core::App& app, const std::string& launcher_view, platform::ViewSpec view);

// "<file name> — <product name>".
std::string project_title(const core::App& app, const std::filesystem::path& path);

}  // namespace kavlo::windows

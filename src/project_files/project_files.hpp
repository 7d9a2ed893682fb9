#pragma once

// What the commands that write project files share: the caller's session, names derived from
// the project path, and the save panel.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "support/result.hpp"

namespace kavlo::project_files {

namespace fs = std::filesystem;

// The session of the calling editor view: the registry entry under the caller's window, when
// it serves that very view. Fails with the poisoned-lock text, or with `not_editor`.
support::Result<core::SessionCopy> caller_session(core::App& app, const std::string& caller,
                                                  const char* not_editor);

// The last component of `path` without its extension; "Font" when there is no such component
// (the path is "/" or ends in "..") or it is not valid UTF-8.
std::string stem_or_font(const fs::path& path);

// The folder that holds `path`; nothing for a path that has none, such as "/" or a bare name.
std::optional<fs::path> parent_folder(const fs::path& path);

// True for a path a panel may name: absolute, since a relative one would be taken from wherever
// this process happens to run, and without NUL bytes, which would cut it short when it reaches
// the system.
bool is_usable_panel_path(std::string_view path);

// Shows a save panel and waits for it: the chosen path, or nothing when the user cancelled. An
// answer that is not a usable path is an error. A suggested name alone starts in the folder
// last used for its kind of file, else in `project_folder` (core/panel_places).
// Blocks; never call it on the main thread.
support::Result<std::optional<fs::path>> ask_save_path(
    core::App& app, platform::PanelRequest request, const std::optional<fs::path>& project_folder);

}  // namespace kavlo::project_files

#pragma once

// Duplicating a local project: the user picks a new name and place, the project's runtime
// writes the copy there, and the copy opens in a new project window. The destination reaches
// the runtime only through a one-time ticket file in the session's temporary folder.

#include <filesystem>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "support/result.hpp"

namespace kavlo::project_files {

// Duplicates the caller's project; `revision` is sent unchanged as the request's "If-Match".
// Cancelling the panel is no error.
support::Status duplicate_project(core::App& app, const std::string& caller,
                                  const std::string& revision);

// A designspace file (by its extension, ignoring ASCII case) rather than a UFO package.
bool is_designspace_project(const std::filesystem::path& project);

// "<stem> Copy", with ".ufo" for a UFO project.
std::string suggested_name(const std::filesystem::path& project);

// Where the panel starts: the project's folder, or for a designspace project the folder that
// holds its family folder when there is one. Nothing when the project path has no folder.
std::optional<std::filesystem::path> starting_folder(const std::filesystem::path& project);

}  // namespace kavlo::project_files

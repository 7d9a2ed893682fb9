#pragma once

// Project drafts: a snapshot of the editor, written as the user's own file outside the
// project's source folder. The shell neither reads nor checks the snapshot.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "support/result.hpp"

namespace kavlo::project_files {

// Asks where to save the caller's snapshot and writes it there: true once written, false when
// the user cancelled the panel.
support::Result<bool> save_project_draft(core::App& app, const std::string& caller,
                                         std::string_view snapshot);

// "<project stem>.kavlo-draft.json", the stem being "Font" when the path gives none.
std::string draft_file_name(const std::filesystem::path& project);

// True when `folder` is `project` or lies inside it, comparing whole components.
bool is_inside_project(const std::filesystem::path& folder, const std::filesystem::path& project);

}  // namespace kavlo::project_files

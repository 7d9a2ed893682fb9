#pragma once

// Saving an exported font: the file the runtime prepared (or the cloud service sent) goes where
// the user chooses in a save panel, replacing any file there in one rename.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "support/result.hpp"

namespace kavlo::project_files {

// Fetches the file that `token` names from the caller's runtime and saves it with
// write_export. Cancelling the panel is no error.
support::Status save_export(core::App& app, const std::string& caller, const std::string& token,
                            const std::string& format, const std::string& name);

// Asks where to save `bytes` as a `format` file, proposing the cleaned `name`, and writes them
// there: true once written, false when the user cancelled the panel. The panel starts in the
// folder last used for `format`, else in `project_folder`. Blocks for the panel; never call it
// on the main thread.
support::Result<bool> write_export(core::App& app, std::string_view name, const std::string& format,
                                   std::string_view bytes,
                                   const std::optional<std::filesystem::path>& project_folder);

// A format of the closed set and a token of 27 base64url characters.
bool is_valid_export(std::string_view token, std::string_view format);

}  // namespace kavlo::project_files

#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/state.hpp"

namespace project_picker {

using support::Result;

// Shows the project open panel on the main thread and waits for it: the chosen path, or
// nothing when the user cancelled. Blocks, so it must run on a worker thread.
Result<std::optional<std::filesystem::path>> choose(app::App& app);

// The projects a picked item stands for: a UFO folder or a designspace file itself, or the
// designspace files directly inside a project folder, in the order the folder lists them.
Result<std::vector<std::filesystem::path>> documents(const std::filesystem::path& picked);

}  // namespace project_picker

#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app.hpp"

namespace kavlo::local {

using support::Result;
using support::Status;

// Shows the project open panel on the main thread and waits for it: the chosen path, or
// nothing when the user cancelled. Blocks, so it must run on a worker thread.
Result<std::optional<std::filesystem::path>> choose_project(core::App& app);

// Whether a path can go to the page and come back naming the same project: it must be
// absolute, free of NUL bytes and valid UTF-8, since the page carries it as JSON text.
Status is_page_safe_path(std::string_view path);

// The projects a picked item stands for: a UFO folder or a designspace file itself, or the
// designspace files directly inside a project folder, in the order the folder lists them. A
// relative path, or one holding a NUL byte, stands for none.
Result<std::vector<std::filesystem::path>> picked_documents(const std::filesystem::path& picked);

}  // namespace kavlo::local

#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "local/runtime_process.hpp"

namespace kavlo::local {

using support::Status;

// The open_project command's arguments.
struct OpenRequest {
  std::string project;
  SessionOptions options;
};

// Opens, creates or imports a project in the caller's launcher window, or brings the window
// that already shows it forward. Runs on a task thread: it holds the session registry while a
// runtime starts, which can take up to 45 seconds.
Status open_project(core::App& app, const std::string& caller, const OpenRequest& request);

// "new" when nothing exists at the path, else the folder's modification time in nanoseconds.
Result<std::string> project_destination(const std::string& caller, const std::string& project);

// The path under which a UFO or designspace project is known: canonical where it exists.
Result<std::filesystem::path> normalized_project(const std::string& project);

// Paths compare by their components: repeated and trailing separators and "." components do
// not count; letter case does; ".." is kept as written.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kavlo::local

#pragma once

// After an update the bundle keeps whatever name it had; on every start, before any window,
// a bundle that still carries an earlier release's name in an Applications folder is given the
// current name and the program starts again from there.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "update/restart.hpp"

namespace kavlo::update::bundle_name {

inline constexpr std::string_view kOldBundle = "Kavlo Local Prototype.app";
inline constexpr std::string_view kReleaseBundle = "kavlo.app";
inline constexpr std::string_view kStagingBundle = "kavlo Staging.app";

// Renames `from` to `to` in one step, only if nothing exists at `to`. Returns 0 or the
// system's error number: EEXIST when `to` exists, EINVAL for a path holding a NUL byte.
int rename_exclusive(std::string_view from, std::string_view to);

// Replaces the process with `program`; returns only on failure, with the system's text.
using Exec = std::function<support::Status(const std::filesystem::path& program,
                                           const Invocation& invocation)>;

// The rename step for the running program: nothing, or a notice to show once. Does not return
// when the program was renamed and started again.
std::optional<std::string> migrate(bool staging);

// The same for a program at `invocation.program` (or the reason its path is unknown), with the
// way to start it again given; for tests.
std::optional<std::string> migrate(bool staging, const support::Result<Invocation>& invocation,
                                   const Exec& exec);

}  // namespace kavlo::update::bundle_name

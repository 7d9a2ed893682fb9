#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace kavlo::update {

// Where the executable sits inside an application bundle.
inline constexpr std::string_view kBundleExecutable = "bin/kavlo";

// The bundle (a folder named "<name>.app") that holds the running executable `exe`
// (<bundle>/bin/kavlo), or an error when the program does not run from one, as from a build
// folder.
support::Result<std::filesystem::path> bundle_of(const std::filesystem::path& exe);

// Replaces the bundle at `bundle` with the one that `archive` (a .tar.gz with the bundle as its
// one top-level folder) holds. The archive is unpacked into a new folder beside the bundle, on
// the same file system, and written to disk; then one exchange of names puts it in place, so
// that whatever happens, the bundle's name holds either the old bundle or the new one, whole.
// The old bundle is then removed.
support::Status install_bundle(std::string_view archive, const std::filesystem::path& bundle);

}  // namespace kavlo::update

#pragma once

// Turning a single-UFO project into a family: the folder the user chose in the shell receives a
// designspace named after the folder and a copy of the UFO as its one master.

#include <filesystem>

#include "project/project.hpp"
#include "support/result.hpp"

namespace kavlo_local::family {

// Whether the project can become a family in `folder`: a single UFO, and a new folder given by
// an absolute path. The texts say what the user has to choose differently.
support::Status check(const project::Project& project, const std::filesystem::path& folder);

// Returns the new designspace's path. The folder must pass check(); a failure after that is the
// disk's, in the operating system's words.
support::Result<std::filesystem::path> write(const project::Project& project,
                                             const std::filesystem::path& folder);

}  // namespace kavlo_local::family

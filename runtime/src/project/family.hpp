#pragma once

// Turning a single-UFO project into a family: the folder the user chose in the shell receives a
// designspace named after the folder and a copy of the UFO as its one master.

#include <filesystem>

#include "project/project.hpp"
#include "support/result.hpp"

namespace family {

// Returns the new designspace's path. The folder must not exist yet; its parent must.
support::Result<std::filesystem::path> write(const project::Project& project,
                                             const std::filesystem::path& folder);

}  // namespace family

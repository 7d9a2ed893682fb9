#pragma once

// Self-contained copies of a project, for duplicates and exports. A UFO is copied whole; a
// family becomes a folder that holds its designspace, named after the folder, and a copy of
// every master, with the designspace's references rewritten to them.

#include <filesystem>

#include "project/project.hpp"
#include "support/result.hpp"

namespace kavlo_local::project_copy {

// Writes the copy at `destination`, where nothing may exist yet, whose parent must exist. The
// copy appears there complete or not at all.
support::Status copy(const project::Project& project, const std::filesystem::path& destination);

// The designspace inside a family copy made at `destination`.
std::filesystem::path family_document(const std::filesystem::path& destination);

}  // namespace kavlo_local::project_copy

#pragma once

// Importing a font into a new project: one font becomes a new UFO; a family (a variable font,
// a collection or a multi-master Glyphs source) becomes a new folder holding a designspace named after the folder and one
// UFO per master. A zip archive holding one font is imported like that font; one holding a UFO
// becomes the new UFO unchanged, one holding a designspace the new family folder (see
// zip_source.hpp).

#include <filesystem>

#include "project/project.hpp"
#include "support/result.hpp"

namespace kavlo_local::font_import {

// Imports `source` (a font file, a single-master Glyphs source, or an archive holding one of
// these or a UFO) as a new UFO at `path` under the destination `token` (see
// project::check_destination) and opens it. Nothing is left behind when it fails.
support::Result<project::Project> create(const std::filesystem::path& source,
                                         const std::filesystem::path& path,
                                         const std::string& token);

// Writes the family of `source` into the folder of `document` (…/Name/Name.designspace), which
// must not exist yet or be an empty folder, and whose parent must exist. The folder appears
// complete or not at all. An archived designspace is extracted with everything in and below its
// folder, renamed to the name of `document`; every master it names must be inside.
support::Status write_family(const std::filesystem::path& source,
                             const std::filesystem::path& document);

}  // namespace kavlo_local::font_import

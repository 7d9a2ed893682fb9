#pragma once

// Importing a font into a new project: one font becomes a new UFO; a family (a variable font
// or a collection) becomes a new folder holding a designspace named after the folder and one
// UFO per master.

#include <filesystem>

#include "support/result.hpp"
#include "ufo.hpp"

namespace font_import {

// The font of `source` in the runtime's model: a font file, or a single-master Glyphs source.
support::Result<ufo::Font> read(const std::filesystem::path& source);

// Writes the family of `source` into the folder of `document` (…/Name/Name.designspace), which
// must not exist yet or be an empty folder, and whose parent must exist. The folder appears
// complete or not at all.
support::Status write_family(const std::filesystem::path& source,
                             const std::filesystem::path& document);

}  // namespace font_import

#pragma once

// Glyphs sources read into the runtime's font model, for importing into a new UFO. Two forms:
//
// - a `.glyphs` file: one OpenStep property list (see openstep_plist.hpp) holding the font;
// - a `.glyphspackage` folder: `fontinfo.plist` (the same dictionary without its glyphs),
//   `glyphs/*.glyph` (one glyph dictionary per file) and `order.plist` (an array of glyph
//   names giving the glyph order; glyphs it does not name follow in file-name order).
//
// Two format generations exist, told apart by the top-level `.formatVersion` (absent: 2, or 3).
// Only the master layer of each glyph is read, and only single-master sources can be imported;
// glyphs_glyph.hpp describes how glyphs, outlines and components are read.

#include <cstddef>
#include <filesystem>
#include <string>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace glyphs_source {

// True for paths named like a Glyphs source (.glyphs or .glyphspackage, in any letter case).
bool is_source(const std::filesystem::path& path);

// How many masters the source declares; a package needs only its fontinfo.plist for this.
support::Result<size_t> master_count(const std::filesystem::path& source);

// The refusal of a source whose master count is not one.
std::string master_count_refusal(const std::filesystem::path& source, size_t count);

// The single master's family and style names, units per em, vertical metrics and glyphs.
support::Result<font_model::Font> read(const std::filesystem::path& source);

}  // namespace glyphs_source

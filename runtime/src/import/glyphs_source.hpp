#pragma once

// Glyphs sources read into the runtime's font model, for importing into a new UFO. Two forms:
//
// - a `.glyphs` file: one OpenStep property list (see openstep_plist.hpp) holding the font;
// - a `.glyphspackage` folder: `fontinfo.plist` (the same dictionary without its glyphs),
//   `glyphs/*.glyph` (one glyph dictionary per file) and `order.plist` (an array of glyph
//   names giving the glyph order; glyphs it does not name follow in file-name order).
//
// Two format generations exist, told apart by the top-level `.formatVersion` (absent: 2, or 3).
// Only the master layers of each glyph are read; glyphs_glyph.hpp describes how glyphs, outlines
// and components are read. A source with one master imports as a UFO, one with several as a
// family: its axes are format 3's `axes` (each master's place in `axesValues`), or format 2's
// "Axes" custom parameter (places in weightValue, widthValue, customValue, customValue1…3),
// or without that weight, width and custom as far as the masters differ on them. Masters'
// "Axis Location" parameters give the axes' user values; "Variable Font Origin" names the
// default master (else the first); instances are listed at their places (format 3's
// `axesValues`, format 2's interpolationWeight …), variable-font settings left out.

#include <cstddef>
#include <filesystem>
#include <string>

#include "import/binary_font.hpp"
#include "model/font_model.hpp"
#include "support/result.hpp"

namespace glyphs_source {

// True for paths named like a Glyphs source (.glyphs or .glyphspackage, in any letter case).
bool is_source(const std::filesystem::path& path);

// How many masters the source declares; a package needs only its fontinfo.plist for this.
support::Result<size_t> master_count(const std::filesystem::path& source);

// The refusal of a source whose master count does not suit the import asked for.
std::string master_count_refusal(const std::filesystem::path& source, size_t count);

// The single master's family and style names, units per em, vertical metrics and glyphs.
support::Result<font_model::Font> read(const std::filesystem::path& source);

// Every master so, placed on the source's axes, and its instances.
support::Result<binary_font::Family> read_family(const std::filesystem::path& source);

}  // namespace glyphs_source

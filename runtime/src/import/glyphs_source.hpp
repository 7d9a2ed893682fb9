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
// family (glyphs_family.hpp).

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::glyphs_source {

// True for paths named like a Glyphs source (.glyphs or .glyphspackage, in any letter case).
bool is_source(const std::filesystem::path& path);

// How many masters the source declares; a package needs only its fontinfo.plist for this.
support::Result<size_t> master_count(const std::filesystem::path& source);

// The refusal of a source whose master count does not suit the import asked for.
std::string master_count_refusal(const std::filesystem::path& source, size_t count);

// The single master's family and style names, units per em, vertical metrics and glyphs.
support::Result<font_model::Font> read(const std::filesystem::path& source);

// A source as read, for glyphs_family to read each master of: its top-level dictionary, its
// masters and the glyph dictionaries.
struct Parsed {
  std::string name;  // of the source, for error texts
  nlohmann::json info;
  std::vector<nlohmann::json> masters;
  int format = 2;
  nlohmann::json glyphs = nlohmann::json::array();
};
support::Result<Parsed> parse(const std::filesystem::path& source);

// One master's family and style names, units per em, vertical metrics and glyphs.
support::Result<font_model::Font> read_master(const Parsed& parsed, const nlohmann::json& master);

// A master's style name: format 3's name, format 2's weight, width and custom names.
support::Result<std::string> style_name(const nlohmann::json& master, int format,
                                        const std::string& what);

}  // namespace kavlo_local::glyphs_source

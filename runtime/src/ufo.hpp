#pragma once

// UFO packages: writing UFO 3 packages (new ones from a character set, imported fonts) and
// reading existing UFOs (2 or 3) with their default layer's glyphs.

#include <filesystem>
#include <string>
#include <vector>

#include "charsets.hpp"
#include "glif.hpp"
#include "support/result.hpp"

namespace ufo {

using Glyph = glif::Glyph;

// The vertical metrics of fontinfo.plist, in font units.
struct Metrics {
  double ascender = 750;
  double descender = -250;
  double cap_height = 700;
  double x_height = 500;
};

struct Font {
  std::filesystem::path path;
  int format_version = 0;
  std::string family_name;
  std::string style_name;
  double units_per_em = 0;
  Metrics metrics;
  std::vector<Glyph> glyphs;  // in the font's glyph order
};

struct NewFont {
  std::string family_name;
  std::string style_name = "Regular";
  std::vector<charsets::Character> characters;
};

// A new font of empty glyphs: .notdef first, then one per character of the set, in order.
Font new_font(const NewFont& font);

// Fills `folder`, which must exist and be empty, with a UFO 3 package: metainfo.plist,
// fontinfo.plist, lib.plist, layercontents.plist and glyphs/ with one .glif per glyph, in the
// font's order (its path and format version are not used).
support::Status write(const std::filesystem::path& folder, const Font& font);

support::Result<Font> read(const std::filesystem::path& folder);

// True when the folder carries a UFO's metainfo.plist.
bool looks_like_ufo(const std::filesystem::path& folder);

}  // namespace ufo

#pragma once

// UFO packages: writing a new UFO 3 package from a character set, and reading the parts of an
// existing UFO (2 or 3) that the editor page shows.

#include <filesystem>
#include <string>
#include <vector>

#include "charsets.hpp"
#include "support/result.hpp"

namespace ufo {

struct Glyph {
  std::string name;
  std::vector<char32_t> unicodes;
  double advance = 0;
};

struct Font {
  std::filesystem::path path;
  int format_version = 0;
  std::string family_name;
  std::string style_name;
  double units_per_em = 0;
  std::vector<Glyph> glyphs;  // in the font's glyph order
};

struct NewFont {
  std::string family_name;
  std::string style_name = "Regular";
  std::vector<charsets::Character> characters;
};

// Fills `folder`, which must exist and be empty, with a UFO 3 package: metainfo.plist,
// fontinfo.plist, lib.plist, layercontents.plist and glyphs/ with one .glif per glyph
// (.notdef first, then the characters in order).
support::Status write_new(const std::filesystem::path& folder, const NewFont& font);

support::Result<Font> read(const std::filesystem::path& folder);

// True when the folder carries a UFO's metainfo.plist.
bool looks_like_ufo(const std::filesystem::path& folder);

}  // namespace ufo

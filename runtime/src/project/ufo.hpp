#pragma once

// UFO packages: writing UFO 3 packages (new ones from a character set, imported fonts) and
// reading existing UFOs (2 or 3) with the glyphs of one layer.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/font_model.hpp"
#include "project/charsets.hpp"
#include "support/result.hpp"

namespace kavlo_local::ufo {

struct NewFont {
  std::string family_name;
  std::string style_name = "Regular";
  std::vector<charsets::Character> characters;
};

// A new font of empty glyphs: .notdef first, then one per character of the set, in order.
font_model::Font new_font(const NewFont& font);

// Fills `folder`, which must exist and be empty, with a UFO 3 package: metainfo.plist,
// fontinfo.plist, lib.plist, layercontents.plist and glyphs/ with one .glif per glyph, in the
// font's order.
support::Status write(const std::filesystem::path& folder, const font_model::Font& font);

// The font with the glyphs of `layer` (a name in layercontents.plist), or of the default layer.
// Font info, kerning, groups, lib and features are the UFO's whatever the layer.
support::Result<font_model::Font> read(const std::filesystem::path& folder,
                                       const std::optional<std::string>& layer = {});

// True when the folder carries a UFO's metainfo.plist.
bool looks_like_ufo(const std::filesystem::path& folder);

}  // namespace kavlo_local::ufo

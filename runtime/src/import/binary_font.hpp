#pragma once

// Font files read through FreeType into the runtime's font model: OpenType (CFF outlines),
// TrueType, WOFF and WOFF2, also inside collections. Outlines, glyph names, character mappings
// and advance widths come across; hinting, layout tables and bitmaps do not.

#include <filesystem>
#include <string>
#include <vector>

#include "model/font_model.hpp"
#include "project/designspace.hpp"
#include "support/result.hpp"

namespace kavlo_local::binary_font {

// The first font of the file, with composite glyphs kept as components.
support::Result<font_model::Font> read(const std::filesystem::path& source);

struct Master {
  std::vector<double> location;  // one value per axis of the family
  font_model::Font font;
};

struct Family {
  std::string family_name;
  std::vector<designspace::Axis> axes;
  std::vector<Master> masters;
  std::vector<designspace::NewInstance> instances = {};
};

// A variable font becomes its default instance plus one master at each end of every axis; a
// collection becomes one master per font, placed on a weight axis by their weight classes, or
// on an index axis when two fonts share a weight class.
support::Result<Family> read_family(const std::filesystem::path& source);

}  // namespace kavlo_local::binary_font

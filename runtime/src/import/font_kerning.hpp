#pragma once

// Kerning read back from a compiled font into UFO kerning and groups: GPOS pair positioning of
// the "kern" feature (glyph pairs as they are; class pairs as public.kern1./public.kern2.
// groups named after their first glyph), else the legacy kern table's pairs. Only horizontal
// advance adjustments come across; anything the UFO cannot say (device tables, placements) is
// left out.

#include <string>
#include <string_view>
#include <vector>

#include "model/font_model.hpp"

namespace kavlo_local::font_kerning {

// Fills `font`'s kerning and groups from the table bytes (either may be empty); `names` are the
// glyph names by glyph index. Malformed tables give no kerning rather than an error.
void read(std::string_view gpos, std::string_view kern, const std::vector<std::string>& names,
          font_model::Font& font);

}  // namespace kavlo_local::font_kerning

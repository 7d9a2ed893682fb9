#pragma once

// Kerning as a GPOS table: one "kern" lookup of pair positioning for every script. Pairs that
// involve a single glyph on either side become glyph pairs, resolved in the order UFO kerning is
// read (glyph–glyph, then glyph–group, then group–glyph); group–group pairs follow as class
// pairs, so the glyph pairs take precedence where both apply.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/font_model.hpp"

namespace gpos_writer {

// The GPOS table, or nothing when no pair of the font's glyphs is kerned. `glyph_ids` maps the
// names the kerning and groups use to glyph indices; names it lacks are ignored.
std::optional<std::string> kerning(const font_model::Font& font,
                                   const std::map<std::string, uint16_t>& glyph_ids);

}  // namespace gpos_writer

#pragma once

// Pair positioning: kerning.plist and groups.plist as one lookup, and the pair subtables that
// features.fea's `pos` rules compile to. Kerning pairs that involve a single glyph on either
// side become glyph pairs, resolved in the order UFO kerning is read (glyph–glyph, then
// glyph–group, then group–glyph); group–group pairs follow as class pairs, so the glyph pairs
// take precedence where both apply.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "font_build/layout_table.hpp"
#include "model/font_model.hpp"

namespace kavlo_local::gpos_writer {

constexpr uint16_t kPairPosition = 2;

// Glyph pairs: first glyph, second glyph, the advance between them.
using Pairs = std::map<uint16_t, std::map<uint16_t, int16_t>>;

// A class pair: the glyphs on each side and the advance between them.
struct ClassPair {
  std::vector<uint16_t> first;
  std::vector<uint16_t> second;
  int16_t value = 0;
};

// Subtables of glyph pairs, then of class pairs in their order; a class that overlaps another
// on its side without equalling it starts a new subtable, so earlier pairs keep precedence.
std::vector<std::string> pair_subtables(const Pairs& glyph_pairs,
                                        const std::vector<ClassPair>& class_pairs);

// The kerning lookups, none when no pair of the font's glyphs is kerned. `glyph_ids` maps the
// names the kerning and groups use to glyph indices; names it lacks are ignored. Where the font
// has `marks`, pairs without them ignore marks between their glyphs, and pairs with a mark on
// either side follow in a second lookup.
std::vector<layout_table::Lookup> kerning(const font_model::Font& font,
                                          const std::map<std::string, uint16_t>& glyph_ids,
                                          const std::set<uint16_t>& marks);

}  // namespace kavlo_local::gpos_writer

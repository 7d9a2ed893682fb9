#pragma once

// The layout tables of a compiled font: GSUB from features.fea's substitutions; GPOS from its
// pair positioning, from kerning.plist and groups.plist (the "kern" feature, after the file's
// own kern lookups so that neither is lost) and from the marks' anchors ("mark", "mkmk");
// GDEF for the marks. The features that the compiler derives go to every language system
// features.fea declares.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::font_layout {

struct Layout {
  std::optional<std::string> gsub, gpos, gdef;
  uint16_t max_context = 0;  // the longest glyph sequence a lookup reads
};

// `glyphs` are the font's glyphs in their final order; `glyph_ids` maps their names to
// indices.
support::Result<Layout> build(const font_model::Font& font,
                              const std::vector<font_model::Glyph>& glyphs,
                              const std::map<std::string, uint16_t>& glyph_ids);

}  // namespace kavlo_local::font_layout

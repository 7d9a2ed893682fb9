#pragma once

// PostScript outlines: a CFF (version 1) table of Type 2 charstrings, with quadratic curves
// raised exactly to cubics and every point on the integer grid.

#include <optional>
#include <string>
#include <vector>

#include "font_build/font_outlines.hpp"
#include "font_build/font_tables.hpp"
#include "support/result.hpp"

namespace kavlo_local::cff_writer {

struct Table {
  std::string data;
  std::vector<std::optional<font_tables::Box>> boxes;  // per glyph; none for an empty one
};

// `font` gives the names, advances and family; its glyph boxes are not read.
support::Result<Table> build(const std::vector<font_outlines::Outline>& outlines,
                             const font_tables::FontSummary& font);

}  // namespace kavlo_local::cff_writer

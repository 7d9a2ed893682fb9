#pragma once

// TrueType outlines: the glyf and loca tables, with cubic curves approximated by quadratics and
// every point on the integer grid.

#include <cstdint>
#include <string>
#include <vector>

#include "font_build/font_outlines.hpp"
#include "font_build/font_tables.hpp"
#include "support/result.hpp"

namespace kavlo_local::glyf_writer {

struct Tables {
  std::string glyf;
  std::string loca;
  bool long_loca = false;
  uint16_t max_points = 0;
  uint16_t max_contours = 0;
  std::vector<std::optional<font_tables::Box>> boxes;  // per glyph; none for an empty one
};

// Fails when a coordinate leaves the 16-bit range the format stores.
support::Result<Tables> build(const std::vector<font_outlines::Outline>& outlines);

}  // namespace kavlo_local::glyf_writer

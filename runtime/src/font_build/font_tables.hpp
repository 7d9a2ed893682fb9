#pragma once

// The tables every compiled font carries besides its outlines: head, hhea, maxp, OS/2, name,
// post, cmap and hmtx, built from a summary of the glyphs that the outline writers measured.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "font_build/font_info.hpp"
#include "support/result.hpp"

namespace kavlo_local::font_tables {

enum class Outlines { kTrueType, kCff };

struct Box {
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

struct GlyphSummary {
  std::string name;  // a valid, unique PostScript glyph name
  uint16_t advance = 0;
  bool empty = true;  // no outline, so `box` means nothing
  Box box;
};

struct FontSummary {
  Outlines outlines = Outlines::kTrueType;
  uint16_t units_per_em = 1000;
  font_info::Info info;
  std::vector<GlyphSummary> glyphs;  // .notdef first
  std::map<char32_t, uint16_t> cmap;
  uint16_t max_context = 0;  // the longest glyph sequence a layout lookup reads
  // TrueType only:
  uint16_t max_points = 0;
  uint16_t max_contours = 0;
  bool long_loca = false;
};

// Grows `box` to take in the point (x, y); a box not yet started becomes that point.
void extend(std::optional<Box>& box, int x, int y);

// The union of the glyphs' boxes (all zero for a font without outlines).
Box font_box(const FontSummary& font);

std::string head(const FontSummary& font);
std::string hhea(const FontSummary& font);
std::string maxp(const FontSummary& font);
std::string os2(const FontSummary& font);
std::string name(const FontSummary& font);
std::string post(const FontSummary& font);
support::Result<std::string> cmap(const FontSummary& font);
std::string hmtx(const FontSummary& font);

}  // namespace kavlo_local::font_tables

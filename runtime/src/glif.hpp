#pragma once

// Glyphs of a UFO layer: the outline model shared by reading, importing and compiling fonts,
// and its .glif file form (format 2 is written; formats 1 and 2 are read).

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace glif {

// A contour point as .glif files type it: on-curve points are move (the start of an open
// contour), line, curve (cubic) or qcurve (quadratic); the rest are off-curve control points.
enum class PointType { kOffCurve, kMove, kLine, kCurve, kQCurve };

struct Point {
  double x = 0;
  double y = 0;
  PointType type = PointType::kOffCurve;
  bool smooth = false;
};

struct Contour {
  std::vector<Point> points;
};

// A reference to another glyph, drawn through the affine transformation it carries.
struct Component {
  std::string base;
  double xx = 1, xy = 0, yx = 0, yy = 1, dx = 0, dy = 0;
};

struct Glyph {
  std::string name;
  std::vector<char32_t> unicodes;
  double advance = 0;
  std::vector<Contour> contours;
  std::vector<Component> components;
};

support::Result<Glyph> read(const std::filesystem::path& path);

std::string write(const Glyph& glyph);

// A coordinate as files carry it: whole numbers without a fraction, others rounded to 1/1000.
std::string number_text(double value);

}  // namespace glif

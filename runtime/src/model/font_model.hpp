#pragma once

// The font model that every source is read into and every writer starts from: UFO packages,
// font files and Glyphs sources are read into it; UFO packages and compiled fonts are written
// from it.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace font_model {

// On-curve points are move (the start of an open contour), line, curve (cubic) or qcurve
// (quadratic); the rest are off-curve control points.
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

// The vertical metrics, in font units.
struct Metrics {
  double ascender = 750;
  double descender = -250;
  double cap_height = 700;
  double x_height = 500;
};

struct Font {
  std::string family_name;
  std::string style_name;
  double units_per_em = 0;
  Metrics metrics;
  std::vector<Glyph> glyphs;  // in the font's glyph order
  // fontinfo.plist by its own keys and value types; the fields above win for the keys they hold.
  nlohmann::json info = nlohmann::json::object();
  // kerning.plist: first glyph or group, then second, then the value.
  std::map<std::string, std::map<std::string, double>> kerning;
  // groups.plist: each group's glyphs, in order.
  std::map<std::string, std::vector<std::string>> groups;
  // Glyphs that compiled fonts leave out (lib.plist's public.skipExportGlyphs).
  std::vector<std::string> skip_export;
  std::string features;  // features.fea

};

}  // namespace font_model

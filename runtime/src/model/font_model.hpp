#pragma once

// The font model that every source is read into and every writer starts from: UFO packages,
// font files and Glyphs sources are read into it; UFO packages and compiled fonts are written
// from it. A glyph holds all that a GLIF file can say; what a file says beyond that is kept in
// `Kept`, so that writing it back loses nothing.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavlo_local::font_model {

// Attributes and elements that a GLIF file carries beyond the model, in the order read.
// Elements are kept as their XML text.
struct Kept {
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::string> elements;
  bool operator==(const Kept&) const = default;
};

// On-curve points are move (the start of an open contour), line, curve (cubic) or qcurve
// (quadratic); the rest are off-curve control points.
enum class PointType { kOffCurve, kMove, kLine, kCurve, kQCurve };

struct Point {
  double x = 0;
  double y = 0;
  PointType type = PointType::kOffCurve;
  bool smooth = false;
  std::optional<std::string> name = {};
  std::optional<std::string> identifier = {};
  Kept kept = {};
  bool operator==(const Point&) const = default;
};

struct Contour {
  std::vector<Point> points;
  std::optional<std::string> identifier = {};
  Kept kept = {};
  bool operator==(const Contour&) const = default;
};

// A reference to another glyph, drawn through the affine transformation it carries.
struct Component {
  std::string base;
  double xx = 1, xy = 0, yx = 0, yy = 1, dx = 0, dy = 0;
  std::optional<std::string> identifier = {};
  Kept kept = {};
  bool operator==(const Component&) const = default;
};

struct Anchor {
  std::optional<std::string> name;
  double x = 0;
  double y = 0;
  std::optional<std::string> color;
  std::optional<std::string> identifier;
  Kept kept;
  bool operator==(const Anchor&) const = default;
};

// A line through (x, y) at `angle` degrees; a vertical one has no y, a horizontal one no x.
struct Guideline {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> angle;
  std::optional<std::string> name;
  std::optional<std::string> color;
  std::optional<std::string> identifier;
  Kept kept;
  bool operator==(const Guideline&) const = default;
};

struct Image {
  std::string file_name;
  double xx = 1, xy = 0, yx = 0, yy = 1, dx = 0, dy = 0;
  std::optional<std::string> color;
  Kept kept;
  bool operator==(const Image&) const = default;
};

struct Glyph {
  std::string name;
  std::vector<char32_t> unicodes;
  double advance = 0;
  std::vector<Contour> contours;
  std::vector<Component> components;
  std::optional<double> height = {};
  std::vector<Anchor> anchors = {};
  std::vector<Guideline> guidelines = {};
  std::optional<std::string> note = {};
  std::optional<Image> image = {};
  // A property list as JSON (see plist.hpp); null when the glyph has no lib.
  nlohmann::ordered_json lib = nullptr;
  Kept kept = {};           // of <glyph>: unknown attributes and child elements
  Kept outline_kept = {};   // of <outline>
  bool operator==(const Glyph&) const = default;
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

}  // namespace kavlo_local::font_model

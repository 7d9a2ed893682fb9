/*
 * Carries a glyph between the API's JSON, its stored parts and the runtime's font model. Incoming
 * bodies pass through parse(), which lets the runtime's reader judge them, applies this service's
 * own limits and splits the result into width, unicodes and outline. whole() joins those parts
 * again, and both to_json() and model() start from it. kOutlineKeys drives the split and the join
 * alike, so a key missing there would be dropped on storing.
 */
#include "cloud_dev/glyph_json.hpp"

#include <cmath>

#include "store/glyph_json.hpp"
#include "support/utf8.hpp"

namespace cloud_dev::glyph_json {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxUnicodes = 256;
constexpr std::size_t kMaxPoints = 65'535;
constexpr double kMaxWidth = 65'535;
constexpr double kMaxCoordinate = 1'000'000;
// What the model holds beside name, unicodes and width: the glyph's "outline" in the store.
constexpr const char* kOutlineKeys[] = {"height",     "contours", "components", "anchors",
                                        "guidelines", "note",     "image",      "lib"};

// This service's limits beyond what GLIF allows.
support::Status check_limits(const kavlo_local::font_model::Glyph& glyph) {
  if (glyph.advance > kMaxWidth) return support::fail("The glyph's width is at most 65535.");
  if (glyph.unicodes.size() > kMaxUnicodes) {
    return support::fail("A glyph has at most 256 code points.");
  }
  // Summed over the contours: two of 40000 points each are refused, though either alone would fit.
  std::size_t points = 0;
  for (const auto& contour : glyph.contours) {
    if (contour.points.empty()) return support::fail("A contour has at least one point.");
    points += contour.points.size();
    for (const auto& point : contour.points) {
      if (std::fabs(point.x) > kMaxCoordinate || std::fabs(point.y) > kMaxCoordinate) {
        return support::fail("Every point's x and y are within ±1000000.");
      }
    }
  }
  if (points > kMaxPoints) return support::fail("The glyph has more than 65535 points.");
  return {};
}

json whole(const projects::Glyph& glyph) {
  json value = {{"name", glyph.name},
                {"unicodes", glyph.data.unicodes},
                {"width", json(kavlo_local::glyph_json::number(glyph.data.width))}};
  for (const char* key : kOutlineKeys) {
    if (glyph.data.outline.contains(key)) value[key] = glyph.data.outline[key];
  }
  return value;
}

}  // namespace

support::Status check_name(std::string_view name) {
  bool fits = !name.empty() && name.size() <= kMaxNameBytes && support::valid_utf8(name);
  // Unsigned, because the bytes of multi-byte UTF-8 are 0x80 and up: "é" is C3 A9, and as negative
  // chars both would fall below 0x20 and be refused.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/') fits = false;
  }
  if (fits) return {};
  return support::fail(
      "A glyph name is 1 to 255 bytes of UTF-8 without control characters or \"/\".");
}

support::Result<projects::GlyphData> parse(std::string_view body, std::string_view name) {
  // With exceptions off, broken JSON comes back as a discarded value, which is not an object, so
  // the next test refuses it too.
  kavlo_local::glyph_json::Json parsed = kavlo_local::glyph_json::Json::parse(body, nullptr, false);
  if (!parsed.is_object()) return support::fail("The body is not a JSON object.");
  const kavlo_local::glyph_json::Json path_name = std::string(name);
  // The path supplies a missing name, so the reader gets a complete glyph; a "name" that is not a
  // string compares unequal and is refused.
  if (!parsed.contains("name")) parsed["name"] = path_name;
  if (parsed["name"] != path_name) {
    return support::fail("The glyph's \"name\" is not the one in its path.");
  }
  auto glyph = kavlo_local::glyph_json::from_json(parsed);
  if (!glyph) return glyph.failure();
  if (auto checked = check_limits(*glyph); !checked) return checked.failure();
  // Stored as the runtime writes it, so both back ends answer the same JSON for a glyph.
  json model = json::parse(kavlo_local::glyph_json::to_json(*glyph).dump());
  projects::GlyphData data{glyph->advance, model["unicodes"], json::object()};
  for (const char* key : kOutlineKeys) {
    if (model.contains(key)) data.outline[key] = model[key];
  }
  return data;
}

json to_json(const projects::Glyph& glyph) {
  json value = whole(glyph);
  // Added here and not in whole(), whose output model() feeds back to the runtime's reader.
  value["revision"] = glyph.revision;
  return value;
}

kavlo_local::font_model::Glyph model(const projects::Glyph& glyph) {
  // Stored glyphs were checked when they were written; one edited by hand into something else
  // compiles as an empty glyph of its width.
  auto read =
      kavlo_local::glyph_json::from_json(kavlo_local::glyph_json::Json::parse(whole(glyph).dump()));
  if (read) return std::move(*read);
  kavlo_local::font_model::Glyph empty;
  empty.name = glyph.name;
  empty.advance = glyph.data.width;
  return empty;
}

}  // namespace cloud_dev::glyph_json

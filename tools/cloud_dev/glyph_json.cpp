/*
 * Turns the JSON body of a glyph PUT into a GlyphData and a stored glyph back into JSON. parse
 * checks the width, then the unicodes, then the contours, and stops at the first failure, whose
 * text becomes the error. Unicodes and contours are rebuilt from the checked values instead of
 * being passed through, so a key that nothing here checks does not reach the result. number gives
 * whole coordinates their integer form on the way in, and the width its integer form on the way
 * out.
 */
#include "cloud_dev/glyph_json.hpp"

#include <cmath>
#include <set>

#include "support/utf8.hpp"

namespace cloud_dev::glyph_json {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxUnicodes = 256;
constexpr std::size_t kMaxPoints = 65'535;
constexpr double kMaxWidth = 65'535;
constexpr double kMaxCoordinate = 1'000'000;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool point_type(const std::string& type) {
  static const std::set<std::string> kTypes = {"line", "curve", "qcurve", "offcurve", "move"};
  return kTypes.count(type) > 0;
}

// The type test comes before get, which throws on a string or null. Both bounds are included, so
// 1000000 passes, and 12.0 comes back as the integer 12 while 12.5 stays as it is.
support::Result<json> coordinate(const json& point, const char* name) {
  auto found = point.find(name);
  if (found == point.end() || !found->is_number() || !std::isfinite(found->get<double>()) ||
      std::fabs(found->get<double>()) > kMaxCoordinate) {
    return support::fail(std::string("Every point needs a number \"") + name +
                         "\" within ±1000000.");
  }
  return number(found->get<double>());
}

support::Result<json> parse_point(const json& point) {
  if (!point.is_object())
    return support::fail("A point is an object with \"x\", \"y\" and \"type\".");
  auto x = coordinate(point, "x");
  if (!x) return x;
  auto y = coordinate(point, "y");
  if (!y) return y;
  auto type = point.find("type");
  if (type == point.end() || !type->is_string() || !point_type(type->get<std::string>())) {
    return support::fail(
        "A point's \"type\" is \"line\", \"curve\", \"qcurve\", \"offcurve\" or \"move\".");
  }
  json out = {{"x", *x}, {"y", *y}, {"type", *type}};
  // Only a true "smooth" is written, so an explicit false and a missing key give the same point.
  if (auto smooth = point.find("smooth"); smooth != point.end()) {
    if (!smooth->is_boolean()) return support::fail("A point's \"smooth\" is true or false.");
    if (smooth->get<bool>()) out["smooth"] = true;
  }
  return out;
}

support::Result<json> parse_contours(const json& body) {
  auto contours = body.find("contours");
  if (contours == body.end() || !contours->is_array()) {
    return support::fail("The glyph needs \"contours\": an array of arrays of points.");
  }
  json out = json::array();
  std::size_t points = 0;
  for (const json& contour : *contours) {
    if (!contour.is_array() || contour.empty()) {
      return support::fail("A contour is a non-empty array of points.");
    }
    // Counted over all contours and before this one is parsed: after a contour of 40000 points,
    // one of 30000 is refused without looking at its points. Exactly 65535 still pass.
    points += contour.size();
    if (points > kMaxPoints) return support::fail("The glyph has more than 65535 points.");
    json parsed = json::array();
    for (std::size_t i = 0; i < contour.size(); ++i) {
      auto point = parse_point(contour[i]);
      if (!point) return point;
      if (i > 0 && (*point)["type"] == "move") {
        return support::fail("Only the first point of a contour may be a \"move\".");
      }
      parsed.push_back(std::move(*point));
    }
    out.push_back(std::move(parsed));
  }
  return out;
}

support::Result<json> parse_unicodes(const json& body) {
  auto unicodes = body.find("unicodes");
  if (unicodes == body.end() || !unicodes->is_array() || unicodes->size() > kMaxUnicodes) {
    return support::fail("The glyph needs \"unicodes\": an array of at most 256 code points.");
  }
  json out = json::array();
  std::set<std::int64_t> seen;
  for (const json& code : *unicodes) {
    // 65.0 is a floating-point value in JSON and is refused. An integer above the signed 64-bit
    // range turns negative in get, so the test against 0 catches it.
    bool fits = code.is_number_integer() && code.get<std::int64_t>() >= 0 &&
                code.get<std::int64_t>() <= static_cast<std::int64_t>(kMaxCodePoint);
    if (!fits) return support::fail("A code point is an integer from 0 to 1114111.");
    // The first occurrence keeps its place: [66, 65, 66] becomes [66, 65].
    if (seen.insert(code.get<std::int64_t>()).second) out.push_back(code.get<std::int64_t>());
  }
  return out;
}

}  // namespace

support::Status check_name(std::string_view name) {
  bool fits = !name.empty() && name.size() <= kMaxNameBytes && support::valid_utf8(name);
  // Bytes are read as unsigned, since a UTF-8 byte of 0x80 or more would otherwise be negative
  // where char is signed and count as a control character.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/') fits = false;
  }
  if (fits) return {};
  return support::fail(
      "A glyph name is 1 to 255 bytes of UTF-8 without control characters or \"/\".");
}

support::Result<projects::GlyphData> parse(std::string_view body) {
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object, so it
  // gets the same error as an array or a bare number.
  json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_object()) return support::fail("The body is not a JSON object.");
  auto width = parsed.find("width");
  if (width == parsed.end() || !width->is_number() || !std::isfinite(width->get<double>()) ||
      width->get<double>() < 0 || width->get<double>() > kMaxWidth) {
    return support::fail("The glyph needs a \"width\" from 0 to 65535.");
  }
  auto unicodes = parse_unicodes(parsed);
  if (!unicodes) return support::fail(unicodes.error());
  auto contours = parse_contours(parsed);
  if (!contours) return support::fail(contours.error());
  return projects::GlyphData{width->get<double>(), std::move(*unicodes), std::move(*contours)};
}

json to_json(const projects::Glyph& glyph) {
  return {{"name", glyph.name},
          {"unicodes", glyph.data.unicodes},
          {"width", number(glyph.data.width)},
          {"contours", glyph.data.contours},
          {"revision", glyph.revision}};
}

json number(double value) {
  // Below 2^53 a double holds every integer exactly, so the cast loses nothing. Larger values and
  // fractions stay doubles, and the range test also keeps the cast from overflowing.
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (value == std::floor(value) && std::fabs(value) < kExactIntegers) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

}  // namespace cloud_dev::glyph_json

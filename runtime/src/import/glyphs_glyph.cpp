/*
 * Reads one glyph entry of a parsed Glyphs source into the font model, taking the outline and
 * advance from the layer that belongs to the master in the context. The format in the context
 * decides how code points, nodes and components are written, and both formats end in the same
 * contours and component matrices. Small lookup helpers, shared with the other Glyphs readers,
 * tell an absent key, which gets a default, from a malformed value, which is an error. Errors are
 * passed up with a text that names the source and, once known, the glyph.
 */
#include "import/glyphs_glyph.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace kavlo_local::glyphs_glyph {

namespace {

using font_model::PointType;
using nlohmann::json;

constexpr char32_t kLastCodePoint = 0x10FFFF;

// Rotations by whole quarter turns must give exact matrices, not 6e-17 for zero.
constexpr double kNegligible = 1e-15;

// The whole text must be one finite number. from_chars stops at the first character it cannot use,
// so the end check is what refuses "12abc", and the finite check refuses "inf" and "nan", which
// from_chars accepts.
support::Result<double> parse_number(std::string_view text, const std::string& what) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return support::fail(what + ": invalid number \"" + std::string(text) + "\"");
  }
  return value;
}

// The same text means different things by base: "41" is 0x41 in base 16 but 0x29 in base 10. A
// prefix such as "0x" is refused, because from_chars reads the 0 and stops at the x.
support::Result<char32_t> parse_code_point(std::string_view text, int base,
                                           const std::string& what) {
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value > kLastCodePoint) {
    return support::fail(what + ": invalid unicode \"" + std::string(text) + "\"");
  }
  return static_cast<char32_t>(value);
}

// Format 2 writes hexadecimal strings, several joined by commas; format 3 decimal integers,
// several as an array.
support::Result<std::vector<char32_t>> unicodes(const json& entry, const Context& context,
                                                const std::string& what) {
  std::vector<char32_t> codes;
  const json* value = field(entry, "unicode");
  if (!value) return codes;
  std::vector<std::string> texts;
  if (value->is_string()) {
    // "0041,00C0" gives two texts, later parsed as 0x41 and 0xC0. The order is kept and repeated
    // codes are not removed.
    for (auto part : text::split(value->get_ref<const std::string&>(), ", ", text::Empty::kDrop)) {
      texts.emplace_back(part);
    }
  } else if (value->is_array()) {
    for (const auto& item : *value) {
      if (!item.is_string()) return support::fail(what + ": unicode is not a list of numbers");
      texts.push_back(item.get<std::string>());
    }
  } else {
    return support::fail(what + ": unicode is not a number or a list");
  }
  for (const auto& text : texts) {
    auto code = parse_code_point(text, context.format >= 3 ? 10 : 16, what);
    if (!code) return code.failure();
    codes.push_back(*code);
  }
  return codes;
}

// `smooth` is both input and output: a flag set earlier from format 2's SMOOTH word survives, and
// an "s" suffix can set it but not clear it. Both formats' spellings are accepted whatever the
// format, and case matters.
support::Result<PointType> node_type(std::string_view name, bool& smooth, const std::string& what) {
  struct Name {
    std::string_view text;
    PointType type;
    bool smooth;
  };
  static constexpr Name kNames[] = {
      {"LINE", PointType::kLine, false},     {"CURVE", PointType::kCurve, false},
      {"QCURVE", PointType::kQCurve, false}, {"OFFCURVE", PointType::kOffCurve, false},
      {"l", PointType::kLine, false},        {"c", PointType::kCurve, false},
      {"q", PointType::kQCurve, false},      {"o", PointType::kOffCurve, false},
      {"ls", PointType::kLine, true},        {"cs", PointType::kCurve, true},
      {"qs", PointType::kQCurve, true},      {"os", PointType::kOffCurve, true},
  };
  for (const auto& known : kNames) {
    if (known.text == name) {
      smooth = smooth || known.smooth;
      return known.type;
    }
  }
  return support::fail(what + ": unknown node type \"" + std::string(name) + "\"");
}

// "X Y TYPE [SMOOTH]" in format 2; (x, y, type[, user data]) in format 3.
support::Result<font_model::Point> node(const json& value, const Context& context,
                                        const std::string& what) {
  font_model::Point point;
  std::vector<std::string> parts;
  // Items after the third are user data and are not looked at.
  if (context.format >= 3 && value.is_array() && value.size() >= 3) {
    for (size_t i = 0; i < 3; ++i) {
      if (!value[i].is_string()) return support::fail(what + ": a node is malformed");
      parts.push_back(value[i].get<std::string>());
    }
  } else if (context.format < 3 && value.is_string()) {
    // Node names and other user data follow in braces; only the geometry is read.
    std::string_view line = value.get_ref<const std::string&>();
    // Without a brace, find returns npos and substr keeps the whole line.
    for (auto part : text::split(line.substr(0, line.find('{')), " \t\n", text::Empty::kDrop)) {
      parts.emplace_back(part);
    }
    // "10 20 CURVE SMOOTH" has four parts; dropping the last leaves the three that an ordinary
    // node has. Any other fourth word fails the count below.
    if (parts.size() == 4 && parts[3] == "SMOOTH") {
      point.smooth = true;
      parts.pop_back();
    }
    if (parts.size() != 3) return support::fail(what + ": a node is malformed");
  } else {
    return support::fail(what + ": a node is malformed");
  }
  auto x = parse_number(parts[0], what);
  auto y = parse_number(parts[1], what);
  if (!x || !y) return !x ? x.failure() : y.failure();
  // Comes after the SMOOTH check because it adds to point.smooth instead of replacing it.
  auto type = node_type(parts[2], point.smooth, what);
  if (!type) return type.failure();
  point.x = *x;
  point.y = *y;
  point.type = *type;
  return point;
}

// Appends at most one contour. A path without nodes is skipped without an error, and the glyph is
// not touched if a node turns out malformed.
support::Status add_path(const json& path, const Context& context, const std::string& what,
                         font_model::Glyph& glyph) {
  const json* nodes = field(path, "nodes");
  if (!nodes) return {};
  if (!nodes->is_array()) return support::fail(what + ": nodes is not a list");
  font_model::Contour contour;
  contour.points.reserve(nodes->size());
  for (const auto& item : *nodes) {
    auto point = node(item, context, what);
    if (!point) return point.failure();
    contour.points.push_back(*point);
  }
  if (contour.points.empty()) return {};
  // A path that does not say whether it is closed is taken as open.
  auto closed = number_field(path, "closed", 0, what);
  if (!closed) return closed.failure();
  auto& points = contour.points;
  if (*closed != 0) {
    // Rotating by one through reverse iterators brings the last node to the front: A B C D becomes
    // D A B C.
    std::rotate(points.rbegin(), points.rbegin() + 1, points.rend());
  } else {
    // An open path has no node beyond its ends for an off-curve point to curve towards. The first
    // node's own type is then replaced by the move; its smooth flag stays.
    if (points.front().type == PointType::kOffCurve || points.back().type == PointType::kOffCurve) {
      return support::fail(what + ": an open path ends in an off-curve node");
    }
    points.front().type = PointType::kMove;
  }
  glyph.contours.push_back(std::move(contour));
  return {};
}

// Reads a list of exactly `count` numbers, so callers can index the result without checking.
// `value` must not be null.
support::Result<std::vector<double>> numbers(const json* value, size_t count,
                                             const std::string& name, const std::string& what) {
  if (!value->is_array() || value->size() != count) {
    return support::fail(what + ": " + name + " is malformed");
  }
  std::vector<double> result;
  for (const auto& item : *value) {
    auto number = glyphs_glyph::number(item, what + ": " + name);
    if (!number) return number.failure();
    result.push_back(*number);
  }
  return result;
}

// Reduces both formats' placement to one matrix and offset. The component is appended only after
// all its values were read, so a failure leaves no half-filled entry.
support::Status add_component(const json& shape, const Context& context, const std::string& what,
                              font_model::Glyph& glyph) {
  font_model::Component component;
  auto base = text_field(shape, context.format >= 3 ? "ref" : "name", what);
  if (!base) return base.failure();
  if (base->empty()) return support::fail(what + ": a component names no glyph");
  component.base = *base;
  if (context.format < 3) {
    // Without a transform the component keeps the model's default matrix and offset.
    if (const json* transform = field(shape, "transform")) {
      if (!transform->is_string()) return support::fail(what + ": transform is malformed");
      auto inner = std::string_view(transform->get_ref<const std::string&>());
      if (inner.size() < 2 || inner.front() != '{' || inner.back() != '}') {
        return support::fail(what + ": transform is malformed");
      }
      auto parts = text::split(inner.substr(1, inner.size() - 2), ", ", text::Empty::kDrop);
      if (parts.size() != 6) return support::fail(what + ": transform is malformed");
      // The order of the targets is the order of the six numbers in the text, so "{1, 0, 0, 1, 50,
      // 0}" sets xx and yy to 1 and dx to 50.
      double* targets[] = {&component.xx, &component.xy, &component.yx,
                           &component.yy, &component.dx, &component.dy};
      for (size_t i = 0; i < parts.size(); ++i) {
        auto value = parse_number(parts[i], what);
        if (!value) return value.failure();
        *targets[i] = *value;
      }
    }
    glyph.components.push_back(std::move(component));
    return {};
  }
  // Absent keys leave the component unmoved and at its own size.
  std::vector<double> position{0, 0}, scale{1, 1};
  if (const json* value = field(shape, "pos")) {
    auto parsed = numbers(value, 2, "pos", what);
    if (!parsed) return parsed.failure();
    position = *parsed;
  }
  if (const json* value = field(shape, "scale")) {
    auto parsed = numbers(value, 2, "scale", what);
    if (!parsed) return parsed.failure();
    scale = *parsed;
  }
  auto angle = number_field(shape, "angle", 0, what);
  if (!angle) return angle.failure();
  double radians = *angle * std::numbers::pi / 180;
  double cosine = std::cos(radians), sine = std::sin(radians);
  // cos of 90 degrees comes out near 6e-17 because pi is rounded; without this a quarter turn
  // would carry tiny stray factors.
  if (std::abs(cosine) < kNegligible) cosine = 0;
  if (std::abs(sine) < kNegligible) sine = 0;
  // The scale multiplies before the rotation, so each scale factor stays with its own source axis.
  // Scale (2, 1) with angle 90 gives xx 0, xy 2, yx -1, yy 0. The offset is neither scaled nor
  // rotated.
  component.xx = scale[0] * cosine;
  component.xy = scale[0] * sine;
  component.yx = -scale[1] * sine;
  component.yy = scale[1] * cosine;
  component.dx = position[0];
  component.dy = position[1];
  glyph.components.push_back(std::move(component));
  return {};
}

// Contours and components go to separate lists of the glyph. Their order within each kind is kept,
// but how format 3 mixes them in `shapes` is not recorded.
support::Status add_outline(const json& layer, const Context& context, const std::string& what,
                            font_model::Glyph& glyph) {
  // Runs `add` on each entry of an optional list and stops at the first failure. An absent list is
  // a success that adds nothing.
  auto each = [&](const char* key, auto add) -> support::Status {
    const json* list = field(layer, key);
    if (!list) return {};
    if (!list->is_array()) return support::fail(what + ": " + key + " is not a list");
    for (const auto& item : *list) {
      if (!item.is_object()) return support::fail(what + ": " + key + " holds a malformed entry");
      if (auto added = add(item); !added) return added;
    }
    return {};
  };
  if (context.format >= 3) {
    return each("shapes", [&](const json& shape) {
      // The presence of "ref" alone tells a component from a path.
      return field(shape, "ref") ? add_component(shape, context, what, glyph)
                                 : add_path(shape, context, what, glyph);
    });
  }
  auto paths =
      each("paths", [&](const json& path) { return add_path(path, context, what, glyph); });
  if (!paths) return paths;
  return each("components",
              [&](const json& shape) { return add_component(shape, context, what, glyph); });
}

}  // namespace

// Accepting a non-dictionary lets callers look into list items without checking their type first.
// The pointer refers to the entry inside `dictionary`, so it must not outlive it or be used after
// it changes.
const json* field(const json& dictionary, const char* key) {
  if (!dictionary.is_object()) return nullptr;
  auto found = dictionary.find(key);
  return found == dictionary.end() ? nullptr : &*found;
}

// Takes strings only; a JSON value that is already numeric is refused.
support::Result<double> number(const json& value, const std::string& what) {
  if (!value.is_string()) return support::fail(what + ": expected a number");
  return parse_number(value.get_ref<const std::string&>(), what);
}

// The fallback stands in for an absent key only. A value that is present but malformed is an
// error, so typing mistakes in a source are not hidden by defaults.
support::Result<double> number_field(const json& dictionary, const char* key, double fallback,
                                     const std::string& what) {
  const json* value = field(dictionary, key);
  if (!value) return fallback;
  return number(*value, what + ": " + key);
}

// An absent key and an empty text both give "". Callers that require a value therefore test for
// empty.
support::Result<std::string> text_field(const json& dictionary, const char* key,
                                        const std::string& what) {
  const json* value = field(dictionary, key);
  if (!value) return std::string();
  if (!value->is_string()) return support::fail(what + ": " + key + " is not a text");
  return value->get<std::string>();
}

support::Result<font_model::Glyph> read(const json& entry, const Context& context) {
  if (!entry.is_object()) return support::fail(context.where + ": a glyph entry is malformed");
  font_model::Glyph glyph;
  auto name = text_field(entry, "glyphname", context.where);
  if (!name) return name.failure();
  if (name->empty()) return support::fail(context.where + ": a glyph has no name");
  glyph.name = *name;
  std::string what = context.where + ": glyph \"" + glyph.name + "\"";
  auto codes = unicodes(entry, context, what);
  if (!codes) return codes.failure();
  glyph.unicodes = std::move(*codes);

  const json* layers = field(entry, "layers");
  if (layers && !layers->is_array()) return support::fail(what + ": layers is not a list");
  // Static, and of the same type as *layers, so the choice below refers to a lasting object. With
  // a temporary, the list would be copied and master_layer would point into a destroyed copy after
  // the loop.
  static const json kNoLayers = json::array();
  const json* master_layer = nullptr;
  for (const auto& layer : layers ? *layers : kNoLayers) {
    const json* id = field(layer, "layerId");
    // The first layer with the id is used; layers of other masters are passed over without
    // checking their contents.
    if (id && id->is_string() && *id == context.master_id) {
      master_layer = &layer;
      break;
    }
  }
  // Not an error: the glyph still goes into the master's font, without an outline.
  if (!master_layer) return glyph;
  auto width = number_field(*master_layer, "width", 0, what);
  if (!width) return width.failure();
  glyph.advance = *width;
  if (auto outline = add_outline(*master_layer, context, what, glyph); !outline) {
    return outline.failure();
  }
  return glyph;
}

}  // namespace kavlo_local::glyphs_glyph

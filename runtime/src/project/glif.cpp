/*
 * Converts GLIF XML to a font_model::Glyph and back. read_text() checks the root and passes each
 * child element to Reading, whose methods fill the glyph and stop at the first failure; what they
 * do not recognise goes into Kept. write() emits the modelled fields in a fixed order and puts the
 * kept parts back beside them. The reader's lists of known names must match what the writer emits:
 * a name only listed is lost, and one only written can appear twice. Transformations and point
 * types each have one table that serves both directions.
 */
#include "project/glif.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "files/files.hpp"
#include "project/plist.hpp"
#include "project/xml.hpp"
#include "text/text.hpp"

namespace kavlo_local::glif {

using font_model::Anchor;
using font_model::Component;
using font_model::Contour;
using font_model::Glyph;
using font_model::Guideline;
using font_model::Image;
using font_model::Kept;
using font_model::Point;
using font_model::PointType;

namespace {

// The six numbers of a transformation as GLIF names them; components and images share them.
template <typename T>
constexpr std::pair<const char*, double T::*> kTransform[] = {
    {"xScale", &T::xx}, {"xyScale", &T::xy}, {"yxScale", &T::yx},
    {"yScale", &T::yy}, {"xOffset", &T::dx}, {"yOffset", &T::dy},
};

bool known(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The attributes of `node` that are not among `names`.
Kept unknown_attributes(const xmlNode* node, std::initializer_list<std::string_view> names) {
  Kept kept;
  for (auto& [name, value] : xml::attributes(node)) {
    if (!known(name, names)) kept.attributes.emplace_back(std::move(name), std::move(value));
  }
  return kept;
}

// Holds the reading methods for one glyph. `where` names the source in failure texts and is a
// reference, so a Reading must not outlive the string it was made from.
struct Reading {
  const std::string& where;

  // Has three outcomes: a number, an empty optional when the attribute is absent, and a failure
  // when its text is not a finite number. The whole text must be consumed, so "12px" and an empty
  // value fail; from_chars accepts "inf" and "nan", which is why isfinite is tested as well.
  support::Result<std::optional<double>> optional_number(const xmlNode* node,
                                                         const char* name) const {
    auto text = xml::attribute(node, name);
    if (!text) return std::optional<double>();
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) {
      return support::fail(where + ": invalid number \"" + *text + "\" in " + name);
    }
    return std::optional<double>(value);
  }

  // The fallback stands in only for an absent attribute; a malformed one still fails.
  support::Result<double> number(const xmlNode* node, const char* name, double fallback) const {
    auto value = optional_number(node, name);
    if (!value) return value.failure();
    return value->value_or(fallback);
  }

  support::Result<double> required(const xmlNode* node, const char* name,
                                   const char* element) const {
    auto value = optional_number(node, name);
    if (!value) return value.failure();
    // `value` is a Result around an optional: the test above catches a malformed number, this one
    // an absent attribute.
    if (!*value) return support::fail(where + ": " + element + " lacks " + name);
    return **value;
  }

  // Works on any type with the six fields that kTransform points at, here Component and Image. The
  // target's current values serve as fallbacks, so in a fresh object an absent xScale stays 1 and
  // an absent xOffset stays 0.
  template <typename T>
  support::Status transform(const xmlNode* node, T& target) const {
    for (const auto& [name, field] : kTransform<T>) {
      auto value = number(node, name, target.*field);
      if (!value) return value.failure();
      target.*field = *value;
    }
    return {};
  }

  support::Result<Point> point(const xmlNode* node) const {
    Point point;
    auto x = required(node, "x", "a point");
    if (!x) return x.failure();
    auto y = required(node, "y", "a point");
    if (!y) return y.failure();
    point.x = *x;
    point.y = *y;
    // An absent type means off-curve; the writer relies on this and leaves the attribute out for
    // such points.
    std::string type = xml::attribute(node, "type").value_or("offcurve");
    auto found = point_type_named(type);
    if (!found) return support::fail(where + ": unknown point type \"" + type + "\"");
    point.type = *found;
    // Only the exact text "yes" makes a point smooth.
    point.smooth = xml::attribute(node, "smooth").value_or("no") == "yes";
    point.name = xml::attribute(node, "name");
    point.identifier = xml::attribute(node, "identifier");
    point.kept = unknown_attributes(node, {"x", "y", "type", "smooth", "name", "identifier"});
    return point;
  }

  support::Result<Component> component(const xmlNode* node) const {
    Component component;
    auto base = xml::attribute(node, "base");
    if (!base || base->empty()) return support::fail(where + ": a component has no base");
    component.base = *base;
    if (auto read = transform(node, component); !read) return read.failure();
    component.identifier = xml::attribute(node, "identifier");
    component.kept = unknown_attributes(node, {"base", "xScale", "xyScale", "yxScale", "yScale",
                                               "xOffset", "yOffset", "identifier"});
    return component;
  }

  support::Result<Contour> contour(const xmlNode* node) const {
    Contour contour;
    for (const xmlNode* child : xml::children(node)) {
      if (!xml::named(child, "point")) {
        // These are written back after all the points, so their place between points is not
        // recorded.
        contour.kept.elements.push_back(xml::node_text(child));
        continue;
      }
      // this-> is needed because the new local variable hides the method of the same name, even in
      // its own initialiser.
      auto point = this->point(child);
      if (!point) return point.failure();
      contour.points.push_back(std::move(*point));
    }
    contour.identifier = xml::attribute(node, "identifier");
    // Only the attributes are assigned: the loop above may already have added elements to
    // contour.kept, and replacing the whole Kept would drop them.
    auto attributes = unknown_attributes(node, {"identifier"}).attributes;
    contour.kept.attributes = std::move(attributes);
    return contour;
  }

  support::Status outline(const xmlNode* node, Glyph& glyph) const {
    // Has to come before the loop, since it replaces the whole Kept to which the loop then appends
    // elements.
    glyph.outline_kept = unknown_attributes(node, {});
    for (const xmlNode* part : xml::children(node)) {
      if (xml::named(part, "component")) {
        auto component = this->component(part);
        if (!component) return component.failure();
        glyph.components.push_back(std::move(*component));
      } else if (xml::named(part, "contour")) {
        auto contour = this->contour(part);
        if (!contour) return contour.failure();
        glyph.contours.push_back(std::move(*contour));
      } else {
        glyph.outline_kept.elements.push_back(xml::node_text(part));
      }
    }
    return {};
  }

  support::Result<Anchor> anchor(const xmlNode* node) const {
    Anchor anchor;
    auto x = required(node, "x", "an anchor");
    if (!x) return x.failure();
    auto y = required(node, "y", "an anchor");
    if (!y) return y.failure();
    anchor.x = *x;
    anchor.y = *y;
    anchor.name = xml::attribute(node, "name");
    anchor.color = xml::attribute(node, "color");
    anchor.identifier = xml::attribute(node, "identifier");
    anchor.kept = unknown_attributes(node, {"x", "y", "name", "color", "identifier"});
    return anchor;
  }

  support::Result<Guideline> guideline(const xmlNode* node) const {
    Guideline guideline;
    // Absent values stay empty rather than becoming 0, because a missing x or y is what marks a
    // vertical or horizontal line; write() then leaves them out again.
    const std::pair<const char*, std::optional<double> Guideline::*> fields[] = {
        {"x", &Guideline::x}, {"y", &Guideline::y}, {"angle", &Guideline::angle}};
    for (const auto& [name, field] : fields) {
      auto value = optional_number(node, name);
      if (!value) return value.failure();
      guideline.*field = *value;
    }
    guideline.name = xml::attribute(node, "name");
    guideline.color = xml::attribute(node, "color");
    guideline.identifier = xml::attribute(node, "identifier");
    guideline.kept = unknown_attributes(node, {"x", "y", "angle", "name", "color", "identifier"});
    return guideline;
  }

  support::Result<Image> image(const xmlNode* node) const {
    Image image;
    auto file = xml::attribute(node, "fileName");
    if (!file || file->empty()) return support::fail(where + ": an image has no fileName");
    image.file_name = *file;
    if (auto read = transform(node, image); !read) return read.failure();
    image.color = xml::attribute(node, "color");
    image.kept = unknown_attributes(node, {"fileName", "xScale", "xyScale", "yxScale", "yScale",
                                           "xOffset", "yOffset", "color"});
    return image;
  }

  support::Status unicode(const xmlNode* node, Glyph& glyph) const {
    std::string value = xml::attribute(node, "hex").value_or("");
    unsigned long codepoint = 0;
    // Takes hex digits without a prefix: "0041" gives 0x41 and "U+0041" fails. The upper bound is
    // the last Unicode code point, so the cast to char32_t below cannot cut anything off.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), codepoint, 16);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        codepoint > 0x10FFFF) {
      return support::fail(where + ": invalid unicode value " + value);
    }
    glyph.unicodes.push_back(static_cast<char32_t>(codepoint));
    return {};
  }

  // Picks the reader for one child of <glyph> by its name. Unicodes, anchors, guidelines and the
  // outline's parts are appended, so their order in the file is kept within each list; advance,
  // note, image and lib overwrite, so the last one wins.
  support::Status element(const xmlNode* node, Glyph& glyph) const {
    // Unwraps a reader's Result into the list it belongs to, passing a failure on before the list
    // is touched.
    auto add = [](auto read, auto& list) -> support::Status {
      if (!read) return read.failure();
      list.push_back(std::move(*read));
      return {};
    };
    if (xml::named(node, "advance")) {
      auto width = number(node, "width", 0);
      if (!width) return width.failure();
      glyph.advance = *width;
      auto height = optional_number(node, "height");
      if (!height) return height.failure();
      glyph.height = *height;
      return {};
    }
    if (xml::named(node, "unicode")) return unicode(node, glyph);
    if (xml::named(node, "outline")) return outline(node, glyph);
    if (xml::named(node, "anchor")) return add(anchor(node), glyph.anchors);
    if (xml::named(node, "guideline")) return add(guideline(node), glyph.guidelines);
    if (xml::named(node, "note")) {
      glyph.note = xml::text(node);
      return {};
    }
    if (xml::named(node, "image")) {
      auto read = image(node);
      if (!read) return read.failure();
      glyph.image = std::move(*read);
      return {};
    }
    if (xml::named(node, "lib")) {
      // A lib must have exactly one child, a dict; an empty <lib> fails too.
      auto dicts = xml::children(node);
      if (dicts.size() != 1 || !xml::named(dicts.front(), "dict")) {
        return support::fail(where + ": the glyph's lib is not a dict");
      }
      auto lib = plist::from_node(dicts.front(), where);
      if (!lib) return lib.failure();
      glyph.lib = std::move(*lib);
      return {};
    }
    glyph.kept.elements.push_back(xml::node_text(node));
    return {};
  }
};

// The leading space lets calls follow a tag name or another attribute directly. Values are escaped
// here, so callers pass them raw.
std::string attribute_text(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + xml::escape(value) + "\"";
}

void write_optional(std::string& out, const char* name, const std::optional<std::string>& value) {
  if (value) out += attribute_text(name, *value);
}

void write_kept_attributes(std::string& out, const Kept& kept) {
  for (const auto& [name, value] : kept.attributes) out += attribute_text(name.c_str(), value);
}

// Kept elements are XML text already, so they go out as they are; escaping them would turn their
// tags into plain text.
void write_kept_elements(std::string& out, const Kept& kept, const std::string& indent) {
  for (const auto& element : kept.elements) out += indent + element + "\n";
}

// Compares with a default-built T, whose transformation is the identity, and writes only what
// differs; transform() fills the gaps with the same defaults on reading. The unrounded value is
// compared, so an xScale of 1.0001 is still written, as "1".
template <typename T>
void write_transform(std::string& out, const T& target) {
  const T identity;
  for (const auto& [name, field] : kTransform<T>) {
    if (target.*field != identity.*field) {
      out += std::string(" ") + name + "=\"" + number_text(target.*field) + "\"";
    }
  }
}

// Components come out before contours whatever their order in the file, as the glyph keeps them in
// two separate lists.
void write_outline(std::string& out, const Glyph& glyph) {
  out += "  <outline";
  write_kept_attributes(out, glyph.outline_kept);
  out += ">\n";
  for (const auto& component : glyph.components) {
    out += "    <component" + attribute_text("base", component.base);
    write_transform(out, component);
    write_optional(out, "identifier", component.identifier);
    write_kept_attributes(out, component.kept);
    out += "/>\n";
  }
  for (const auto& contour : glyph.contours) {
    out += "    <contour";
    write_optional(out, "identifier", contour.identifier);
    write_kept_attributes(out, contour.kept);
    out += ">\n";
    for (const auto& point : contour.points) {
      out += "      <point x=\"" + number_text(point.x) + "\" y=\"" + number_text(point.y) + "\"";
      if (point.type != PointType::kOffCurve) {
        out += " type=\"" + std::string(point_type_name(point.type)) + "\"";
      }
      if (point.smooth) out += " smooth=\"yes\"";
      write_optional(out, "name", point.name);
      write_optional(out, "identifier", point.identifier);
      write_kept_attributes(out, point.kept);
      out += "/>\n";
    }
    write_kept_elements(out, contour.kept, "      ");
    out += "    </contour>\n";
  }
  write_kept_elements(out, glyph.outline_kept, "    ");
  out += "  </outline>\n";
}

}  // namespace

namespace {

// Both lookups below use this table, so a new PointType needs a row here. Without one,
// point_type_name() would fall back to "offcurve" and point_type_named() would not know its name,
// which makes the reader refuse the point.
constexpr std::pair<std::string_view, PointType> kPointTypes[] = {
    {"move", PointType::kMove},         {"line", PointType::kLine},
    {"curve", PointType::kCurve},       {"qcurve", PointType::kQCurve},
    {"offcurve", PointType::kOffCurve},
};

}  // namespace

std::string_view point_type_name(PointType type) {
  for (const auto& [name, value] : kPointTypes) {
    if (value == type) return name;
  }
  return "offcurve";
}

std::optional<PointType> point_type_named(std::string_view name) {
  for (const auto& [known, value] : kPointTypes) {
    if (known == name) return value;
  }
  return std::nullopt;
}

// Writes at most three decimals, with no exponent and no trailing zeros. 12.34567 is scaled to
// 12345.67, rounded to 12346 and written as "12.346"; 0.5 is first written as "0.500" and then
// trimmed; 400 has no decimals to trim.
std::string number_text(double value) {
  // From 2^52 on every double is whole, and scaling one that large could overflow.
  constexpr double kAllWhole = 4503599627370496.0;
  double rounded = std::fabs(value) < kAllWhole ? std::round(value * 1000) / 1000 : value;
  // A small negative such as -0.0002 rounds to negative zero, which compares equal to 0 and is
  // replaced by the positive one.
  if (rounded == 0) rounded = 0;  // no "-0"
  const bool whole = rounded == std::trunc(rounded);
  char text[400];  // the largest double written out in full, with three decimals
  char* end =
      std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, whole ? 0 : 3).ptr;
  // Trimming is limited to numbers with decimals, otherwise "100" would shrink to "1". A number
  // that is not whole has a nonzero decimal, so the loop ends before it reaches the point.
  std::string written(text, end);
  while (!whole && written.back() == '0') written.pop_back();
  return written;
}

support::Result<Glyph> read_text(std::string_view text, const std::string& where,
                                 Version* version) {
  auto document = xml::parse_text(text, where);
  if (!document) return document.failure();
  const xmlNode* top = xml::root(*document);
  auto name = xml::attribute(top, "name");
  // A <glyph> without a name attribute is refused as well.
  if (!xml::named(top, "glyph") || !name) return support::fail(where + ": not a glyph");
  if (version) {
    // An absent or unreadable version number gives 0, since from_chars leaves `number` untouched
    // when it fails. The version is only reported to the caller and does not change how the
    // elements are read.
    auto whole = [](const std::optional<std::string>& value) {
      int number = 0;
      if (value) std::from_chars(value->data(), value->data() + value->size(), number);
      return number;
    };
    *version = {whole(xml::attribute(top, "format")), whole(xml::attribute(top, "formatMinor"))};
  }
  Reading reading{where};
  Glyph glyph;
  glyph.name = *name;
  // The format attributes count as known so that they stay out of `kept`; otherwise write() would
  // emit them beside its own format="2".
  glyph.kept = unknown_attributes(top, {"name", "format", "formatMinor"});
  for (const xmlNode* child : xml::children(top)) {
    if (auto read = reading.element(child, glyph); !read) return read.failure();
  }
  return glyph;
}

support::Result<Glyph> read(const std::filesystem::path& path) {
  auto bytes = files::read(path);
  if (!bytes) return bytes.failure();
  return read_text(*bytes, path.string());
}

std::string write(const Glyph& glyph) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyph" +
                    attribute_text("name", glyph.name) + " format=\"2\"";
  write_kept_attributes(out, glyph.kept);
  // The width is written even when it is 0, the height only when the glyph has one.
  out += ">\n  <advance width=\"" + number_text(glyph.advance) + "\"";
  if (glyph.height) out += " height=\"" + number_text(*glyph.height) + "\"";
  out += "/>\n";
  for (char32_t codepoint : glyph.unicodes)
    out += "  <unicode hex=\"" + text::code_point_hex(codepoint) + "\"/>\n";
  if (glyph.note) out += "  <note>" + xml::escape(*glyph.note) + "</note>\n";
  if (const auto& image = glyph.image) {
    out += "  <image" + attribute_text("fileName", image->file_name);
    write_transform(out, *image);
    write_optional(out, "color", image->color);
    write_kept_attributes(out, image->kept);
    out += "/>\n";
  }
  for (const auto& guideline : glyph.guidelines) {
    out += "  <guideline";
    if (guideline.x) out += " x=\"" + number_text(*guideline.x) + "\"";
    if (guideline.y) out += " y=\"" + number_text(*guideline.y) + "\"";
    if (guideline.angle) out += " angle=\"" + number_text(*guideline.angle) + "\"";
    write_optional(out, "name", guideline.name);
    write_optional(out, "color", guideline.color);
    write_optional(out, "identifier", guideline.identifier);
    write_kept_attributes(out, guideline.kept);
    out += "/>\n";
  }
  for (const auto& anchor : glyph.anchors) {
    out += "  <anchor x=\"" + number_text(anchor.x) + "\" y=\"" + number_text(anchor.y) + "\"";
    write_optional(out, "name", anchor.name);
    write_optional(out, "color", anchor.color);
    write_optional(out, "identifier", anchor.identifier);
    write_kept_attributes(out, anchor.kept);
    out += "/>\n";
  }
  // An outline with no contours or components is written only if it carried something unknown; a
  // plain empty one is left out.
  if (!glyph.contours.empty() || !glyph.components.empty() || glyph.outline_kept != Kept{}) {
    write_outline(out, glyph);
  }
  // A null lib means the glyph has none. An empty dict is still an object, so its <lib> is
  // written.
  if (glyph.lib.is_object()) {
    out += "  <lib>\n";
    plist::write_value(glyph.lib, "    ", out);
    out += "  </lib>\n";
  }
  write_kept_elements(out, glyph.kept, "  ");
  out += "</glyph>\n";
  return out;
}

}  // namespace kavlo_local::glif

#include "project/glif.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "project/xml.hpp"
#include "text/text.hpp"

namespace glif {

using font_model::Component;
using font_model::Contour;
using font_model::Glyph;
using font_model::Point;
using font_model::PointType;

namespace {

constexpr std::pair<std::string_view, PointType> kPointTypes[] = {
    {"move", PointType::kMove},         {"line", PointType::kLine},
    {"curve", PointType::kCurve},       {"qcurve", PointType::kQCurve},
    {"offcurve", PointType::kOffCurve},
};

std::string_view type_name(PointType type) {
  for (const auto& [name, value] : kPointTypes) {
    if (value == type) return name;
  }
  return "offcurve";
}

struct Reading {
  const std::filesystem::path& path;

  support::Result<double> number(const xmlNode* node, const char* name, double fallback) const {
    auto text = xml::attribute(node, name);
    if (!text) return fallback;
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) {
      return support::fail(path.string() + ": invalid number \"" + *text + "\" in " + name);
    }
    return value;
  }

  support::Result<Point> point(const xmlNode* node) const {
    Point point;
    auto x = number(node, "x", NAN);
    auto y = number(node, "y", NAN);
    if (!x || !y) return support::fail(!x ? x.error() : y.error());
    if (std::isnan(*x) || std::isnan(*y)) {
      return support::fail(path.string() + ": a point lacks a coordinate");
    }
    point.x = *x;
    point.y = *y;
    std::string type = xml::attribute(node, "type").value_or("offcurve");
    bool known = false;
    for (const auto& [name, value] : kPointTypes) {
      if (type == name) {
        point.type = value;
        known = true;
      }
    }
    if (!known) return support::fail(path.string() + ": unknown point type \"" + type + "\"");
    point.smooth = xml::attribute(node, "smooth").value_or("no") == "yes";
    return point;
  }

  support::Result<Component> component(const xmlNode* node) const {
    Component component;
    auto base = xml::attribute(node, "base");
    if (!base || base->empty()) return support::fail(path.string() + ": a component has no base");
    component.base = *base;
    const std::pair<const char*, double Component::*> fields[] = {
        {"xScale", &Component::xx}, {"xyScale", &Component::xy}, {"yxScale", &Component::yx},
        {"yScale", &Component::yy}, {"xOffset", &Component::dx}, {"yOffset", &Component::dy},
    };
    for (const auto& [name, field] : fields) {
      auto value = number(node, name, component.*field);
      if (!value) return support::fail(value.error());
      component.*field = *value;
    }
    return component;
  }

  support::Status outline(const xmlNode* node, Glyph& glyph) const {
    for (const xmlNode* part : xml::children(node)) {
      if (xml::named(part, "component")) {
        auto component = this->component(part);
        if (!component) return support::fail(component.error());
        glyph.components.push_back(std::move(*component));
      } else if (xml::named(part, "contour")) {
        Contour contour;
        for (const xmlNode* point_node : xml::children(part, "point")) {
          auto point = this->point(point_node);
          if (!point) return support::fail(point.error());
          contour.points.push_back(*point);
        }
        if (!contour.points.empty()) glyph.contours.push_back(std::move(contour));
      }
    }
    return {};
  }
};

}  // namespace

std::string number_text(double value) {
  // From 2^52 on every double is whole, and scaling one that large could overflow.
  constexpr double kAllWhole = 4503599627370496.0;
  double rounded = std::fabs(value) < kAllWhole ? std::round(value * 1000) / 1000 : value;
  if (rounded == 0) rounded = 0;  // no "-0"
  const bool whole = rounded == std::trunc(rounded);
  char text[400];  // the largest double written out in full, with three decimals
  char* end =
      std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, whole ? 0 : 3).ptr;
  std::string written(text, end);
  while (!whole && written.back() == '0') written.pop_back();
  return written;
}

support::Result<Glyph> read(const std::filesystem::path& path) {
  auto document = xml::parse_file(path);
  if (!document) return support::fail(document.error());
  const xmlNode* top = xml::root(*document);
  auto name = xml::attribute(top, "name");
  if (!xml::named(top, "glyph") || !name) return support::fail(path.string() + ": not a glyph");
  Reading reading{path};
  Glyph glyph;
  glyph.name = *name;
  if (const xmlNode* advance = xml::first_child(top, "advance")) {
    auto width = reading.number(advance, "width", 0);
    if (!width) return support::fail(width.error());
    glyph.advance = *width;
  }
  for (const xmlNode* unicode : xml::children(top, "unicode")) {
    std::string value = xml::attribute(unicode, "hex").value_or("");
    unsigned long codepoint = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), codepoint, 16);
    if (error != std::errc() || end != value.data() + value.size() || codepoint > 0x10FFFF) {
      return support::fail(path.string() + ": invalid unicode value " + value);
    }
    glyph.unicodes.push_back(static_cast<char32_t>(codepoint));
  }
  if (const xmlNode* outline = xml::first_child(top, "outline")) {
    if (auto read = reading.outline(outline, glyph); !read) return support::fail(read.error());
  }
  return glyph;
}

std::string write(const Glyph& glyph) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyph name=\"" +
                    xml::escape(glyph.name) + "\" format=\"2\">\n  <advance width=\"" +
                    number_text(glyph.advance) + "\"/>\n";
  for (char32_t codepoint : glyph.unicodes)
    out += "  <unicode hex=\"" + text::code_point_hex(codepoint) + "\"/>\n";
  if (!glyph.contours.empty() || !glyph.components.empty()) {
    out += "  <outline>\n";
    for (const auto& component : glyph.components) {
      out += "    <component base=\"" + xml::escape(component.base) + "\"";
      const std::pair<const char*, double> fields[] = {
          {"xScale", component.xx}, {"xyScale", component.xy}, {"yxScale", component.yx},
          {"yScale", component.yy}, {"xOffset", component.dx}, {"yOffset", component.dy},
      };
      Component identity;
      const double defaults[] = {identity.xx, identity.xy, identity.yx,
                                 identity.yy, identity.dx, identity.dy};
      for (size_t i = 0; i < std::size(fields); ++i) {
        if (fields[i].second != defaults[i]) {
          out += std::string(" ") + fields[i].first + "=\"" + number_text(fields[i].second) + "\"";
        }
      }
      out += "/>\n";
    }
    for (const auto& contour : glyph.contours) {
      out += "    <contour>\n";
      for (const auto& point : contour.points) {
        out += "      <point x=\"" + number_text(point.x) + "\" y=\"" + number_text(point.y) + "\"";
        if (point.type != PointType::kOffCurve) {
          out += " type=\"" + std::string(type_name(point.type)) + "\"";
        }
        if (point.smooth) out += " smooth=\"yes\"";
        out += "/>\n";
      }
      out += "    </contour>\n";
    }
    out += "  </outline>\n";
  }
  out += "</glyph>\n";
  return out;
}

}  // namespace glif

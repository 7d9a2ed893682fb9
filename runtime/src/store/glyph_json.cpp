/*
 * Turns a glyph into JSON text and JSON back into a glyph. Writing goes through to_text, which
 * dumps the small parts with the JSON library and splices in contours built by hand; to_json
 * merely parses that text, so both give the same shape. Reading starts in from_json, which hands
 * each list to a stateless Reader and stops at the first failure, so a caller gets a complete
 * glyph or an error naming the place. The JSON has no room for the `kept` data, so a glyph that
 * replaces another must go through keep_unseen after from_json.
 */
#include "store/glyph_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "project/glif.hpp"
#include "project/plist.hpp"
#include "support/utf8.hpp"

namespace kavlo_local::glyph_json {

using font_model::Anchor;
using font_model::Component;
using font_model::Contour;
using font_model::Glyph;
using font_model::Guideline;
using font_model::Image;
using font_model::Point;
using font_model::PointType;
using support::fail;

namespace {

// Counted in bytes, not characters: 128 letters of two bytes each make 256 and are refused.
constexpr size_t kMaxNameBytes = 255;
constexpr char32_t kMaxUnicode = 0x10FFFF;

// The writing side of Reader::optional_text: an absent value becomes null, and null is read back
// as absent, while an empty string stays an empty string.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Serves components and images, which share the six field names. The order must match the `fields`
// table in Reader::transform, or a round trip would swap the values.
template <typename T>
Json transform_of(const T& item) {
  return Json::array({number(item.xx), number(item.xy), number(item.yx), number(item.yy),
                      number(item.dx), number(item.dy)});
}

// Reading the page's JSON: each step says where the body is not the model.
struct Reader {
  // Missing and null are treated alike: the fallback is used if there is one, otherwise the key
  // counts as lacking. Inside Reader this name hides the free number(), which goes the other way,
  // from double to Json.
  support::Result<double> number(const Json& object, const char* key,
                                 std::optional<double> fallback, const std::string& where) const {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
      if (fallback) return *fallback;
      return fail(where + " lacks \"" + key + "\".");
    }
    // The finite test guards against values that were put into the Json in code, since JSON text
    // itself has no NaN or infinity.
    if (!found->is_number() || !std::isfinite(found->get<double>())) {
      return fail(where + ": \"" + key + "\" must be a finite number.");
    }
    return found->get<double>();
  }

  support::Result<std::optional<double>> optional_number(const Json& object, const char* key,
                                                         const std::string& where) const {
    // The contains() test must come first, because operator[] on a const object needs the key to
    // exist.
    if (!object.contains(key) || object[key].is_null()) return std::optional<double>();
    // No fallback is needed, as a missing or null value has already returned; what can still fail
    // is a wrong kind or a number that is not finite.
    auto value = number(object, key, std::nullopt, where);
    if (!value) return value.failure();
    return std::optional<double>(*value);
  }

  support::Result<std::optional<std::string>> optional_text(const Json& object, const char* key,
                                                            const std::string& where) const {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return fail(where + ": \"" + key + "\" must be a text or null.");
    std::string text = found->get<std::string>();
    // The text is checked here because dumping a string that is not UTF-8 would later throw or
    // need replacement characters.
    if (!support::valid_utf8(text)) return fail(where + ": \"" + key + "\" is not UTF-8.");
    return std::optional<std::string>(std::move(text));
  }

  // Returns null with `error` untouched for a missing or null list, which callers take as empty. A
  // value of another kind sets `error` yet still returns a pointer, so failure shows in `error`
  // and not in the pointer.
  const Json* list(const Json& object, const char* key, std::string& error) const {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    if (!found->is_array()) error = std::string("\"") + key + "\" must be a list.";
    return &*found;
  }

  // Without a transform the target keeps the values it was constructed with. A failure at a later
  // number leaves the earlier ones written, which does no harm because the callers then drop the
  // whole item.
  template <typename T>
  support::Status transform(const Json& object, T& target, const std::string& where) const {
    auto found = object.find("transform");
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_array() || found->size() != 6) {
      return fail(where + ": \"transform\" must be a list of six numbers.");
    }
    // Position in the list decides the field: [1,0,0,1,30,0] sets xx and yy to 1 and dx to 30.
    double T::*fields[] = {&T::xx, &T::xy, &T::yx, &T::yy, &T::dx, &T::dy};
    for (size_t i = 0; i < 6; ++i) {
      const Json& value = (*found)[i];
      if (!value.is_number() || !std::isfinite(value.get<double>())) {
        return fail(where + ": \"transform\" must be a list of six numbers.");
      }
      target.*fields[i] = value.get<double>();
    }
    return {};
  }

  // `where` is built up by the callers, so a point without x in the second contour reads as
  // "Contour 2, point 3 lacks "x"." with both counts starting at 1.
  support::Result<Point> point(const Json& value, const std::string& where) const {
    if (!value.is_object()) return fail(where + " is not an object.");
    Point point;
    auto x = number(value, "x", std::nullopt, where);
    if (!x) return x.failure();
    auto y = number(value, "y", std::nullopt, where);
    if (!y) return y.failure();
    point.x = *x;
    point.y = *y;
    // A point without a type is taken as off-curve, so a page can leave the type out for control
    // points.
    std::string type = value.contains("type") && value["type"].is_string()
                           ? value["type"].get<std::string>()
                           : "offcurve";
    auto found = glif::point_type_named(type);
    if (!found) return fail(where + ": unknown point type \"" + type + "\".");
    point.type = *found;
    // Missing and null both leave the flag as constructed; append_contours relies on this when it
    // writes `smooth` only if it is true.
    if (value.contains("smooth") && !value["smooth"].is_null()) {
      if (!value["smooth"].is_boolean()) return fail(where + ": \"smooth\" must be true or false.");
      point.smooth = value["smooth"].get<bool>();
    }
    auto name = optional_text(value, "name", where);
    if (!name) return name.failure();
    auto identifier = optional_text(value, "identifier", where);
    if (!identifier) return identifier.failure();
    point.name = *name;
    point.identifier = *identifier;
    return point;
  }

  // A contour without points, or with null for them, is accepted and stays empty.
  support::Result<Contour> contour(const Json& value, const std::string& where) const {
    if (!value.is_object()) return fail(where + " is not an object.");
    Contour contour;
    std::string error;
    const Json* points = list(value, "points", error);
    if (!error.empty()) return fail(where + ": " + error);
    if (points) {
      for (size_t i = 0; i < points->size(); ++i) {
        auto point = this->point((*points)[i], where + ", point " + std::to_string(i + 1));
        if (!point) return point.failure();
        contour.points.push_back(std::move(*point));
      }
    }
    // A move marks the start of an open contour, so it is accepted at index 0 only. Types such as
    // curve and line are not checked against their neighbours here.
    for (size_t i = 0; i < contour.points.size(); ++i) {
      if (contour.points[i].type == PointType::kMove && i != 0) {
        return fail(where + ": only the first point of an open contour can be a move.");
      }
    }
    auto identifier = optional_text(value, "identifier", where);
    if (!identifier) return identifier.failure();
    contour.identifier = *identifier;
    return contour;
  }

  support::Result<Component> component(const Json& value, const std::string& where) const {
    if (!value.is_object()) return fail(where + " is not an object.");
    Component component;
    if (!value.contains("base") || !value["base"].is_string()) {
      return fail(where + " lacks its base glyph.");
    }
    // The name is copied before it is checked, and check_name applies the same rule to it as to
    // the glyph's own name.
    component.base = value["base"].get<std::string>();
    if (auto checked = check_name(component.base); !checked) {
      // The error kind is passed on with the longer text, so adding the place does not change how
      // the failure is classed.
      return fail(checked.error_kind(), where + ": " + checked.error());
    }
    if (auto read = transform(value, component, where); !read) return read.failure();
    auto identifier = optional_text(value, "identifier", where);
    if (!identifier) return identifier.failure();
    component.identifier = *identifier;
    return component;
  }

  support::Result<Anchor> anchor(const Json& value, const std::string& where) const {
    if (!value.is_object()) return fail(where + " is not an object.");
    Anchor anchor;
    auto x = number(value, "x", std::nullopt, where);
    if (!x) return x.failure();
    auto y = number(value, "y", std::nullopt, where);
    if (!y) return y.failure();
    anchor.x = *x;
    anchor.y = *y;
    // Pairs each key with a pointer to the member it fills, so the three optional texts share one
    // path; a new text field needs only another pair.
    for (auto [key, field] : {std::pair{"name", &Anchor::name}, std::pair{"color", &Anchor::color},
                              std::pair{"identifier", &Anchor::identifier}}) {
      auto text = optional_text(value, key, where);
      if (!text) return text.failure();
      anchor.*field = *text;
    }
    return anchor;
  }

  support::Result<Guideline> guideline(const Json& value, const std::string& where) const {
    if (!value.is_object()) return fail(where + " is not an object.");
    Guideline guideline;
    for (auto [key, field] : {std::pair{"x", &Guideline::x}, std::pair{"y", &Guideline::y},
                              std::pair{"angle", &Guideline::angle}}) {
      auto read = optional_number(value, key, where);
      if (!read) return read.failure();
      guideline.*field = *read;
    }
    // Tests whether a coordinate is present, not its value, so a guideline with x 0 and no y is
    // accepted. The angle alone does not place a line and is not enough.
    if (!guideline.x && !guideline.y) return fail(where + " needs x or y.");
    for (auto [key, field] :
         {std::pair{"name", &Guideline::name}, std::pair{"color", &Guideline::color},
          std::pair{"identifier", &Guideline::identifier}}) {
      auto text = optional_text(value, key, where);
      if (!text) return text.failure();
      guideline.*field = *text;
    }
    return guideline;
  }

  support::Result<Image> image(const Json& value) const {
    const std::string where = "The image";
    if (!value.is_object()) return fail(where + " is not an object.");
    Image image;
    auto file = optional_text(value, "fileName", where);
    if (!file) return file.failure();
    // Missing, null and empty names are all refused here; a name of another kind has already
    // failed in optional_text.
    if (!*file || (*file)->empty()) return fail(where + " lacks its fileName.");
    image.file_name = **file;
    if (auto read = transform(value, image, where); !read) return read.failure();
    auto color = optional_text(value, "color", where);
    if (!color) return color.failure();
    image.color = *color;
    return image;
  }

  // Reads each item of the list at `key` with `read` into `target`.
  template <typename T, typename Read>
  support::Status items(const Json& glyph, const char* key, const char* label, Read read,
                        std::vector<T>& target) const {
    std::string error;
    const Json* found = list(glyph, key, error);
    if (!error.empty()) return fail(error);
    if (!found) return {};
    // Items are read in list order and keep it, which keep_unseen depends on to match them by
    // position. Items already moved into `target` stay there after a failure, but from_json then
    // returns the failure and drops the glyph.
    for (size_t i = 0; i < found->size(); ++i) {
      auto item = read((*found)[i], std::string(label) + " " + std::to_string(i + 1));
      if (!item) return item.failure();
      target.push_back(std::move(*item));
    }
    return {};
  }
};

// With three items before and five now, the first three take over the old data and the last two
// keep their own. Old items beyond the new length are dropped.
template <typename T>
void keep_by_position(std::vector<T>& items, const std::vector<T>& before) {
  for (size_t i = 0; i < items.size() && i < before.size(); ++i) items[i].kept = before[i].kept;
}

}  // namespace

Json number(double value) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  // Gives 10 for 10.0 and leaves 10.5 as it is. The limit also protects the cast, since converting
  // a double outside the range of int64_t, such as 1e300, is undefined. NaN fails the first
  // comparison and infinity the second.
  if (value == std::trunc(value) && std::fabs(value) < kExactIntegers) {
    return static_cast<int64_t>(value);
  }
  return value;
}

support::Status check_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes) {
    return fail("A glyph name must have 1 to 255 bytes.");
  }
  if (!support::valid_utf8(name)) return fail("A glyph name must be UTF-8.");
  // The parameter is an unsigned char on purpose: where char is signed, the bytes of a non-ASCII
  // letter would be negative and count as below 0x20.
  if (std::any_of(name.begin(), name.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return fail("A glyph name cannot hold control characters.");
  }
  return {};
}

namespace {

// The contours, the bulk of an outline, are written straight to text: making a JSON value of
// every point first took most of the time of answering a whole layer.
void append_number(double value, std::string& out) {
  char text[32];
  Json whole = number(value);
  // Goes through number() so that the text agrees with values written as Json. For other values
  // to_chars gives the shortest digits that read back as the same double, and 32 bytes hold both
  // forms.
  auto [end, error] = whole.is_number_integer()
                          ? std::to_chars(text, text + sizeof text, whole.get<int64_t>())
                          : std::to_chars(text, text + sizeof text, value);
  out.append(text, error == std::errc() ? end : text);
}

void append_text(const std::optional<std::string>& value, std::string& out) {
  // The library does the quoting and escaping. The replace handler puts a replacement character
  // where bytes are not UTF-8, where the default handler would throw and lose the whole answer.
  out += value ? Json(*value).dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
}

// Commas and braces are placed by hand, so a new key must bring its own leading comma. The
// identifier of a contour is always written, as null if absent, while a point leaves out what it
// does not have to keep large outlines short.
void append_contours(const std::vector<Contour>& contours, std::string& out) {
  out += '[';
  for (size_t c = 0; c < contours.size(); ++c) {
    if (c) out += ',';
    out += "{\"identifier\":";
    append_text(contours[c].identifier, out);
    out += ",\"points\":[";
    const auto& points = contours[c].points;
    for (size_t p = 0; p < points.size(); ++p) {
      const Point& point = points[p];
      out += p ? ",{\"x\":" : "{\"x\":";
      append_number(point.x, out);
      out += ",\"y\":";
      append_number(point.y, out);
      out += ",\"type\":\"";
      // Goes in without escaping, so the type names must not hold quotes or backslashes.
      out += glif::point_type_name(point.type);
      out += '"';
      if (point.smooth) out += ",\"smooth\":true";
      if (point.name) {
        out += ",\"name\":";
        append_text(point.name, out);
      }
      if (point.identifier) {
        out += ",\"identifier\":";
        append_text(point.identifier, out);
      }
      out += '}';
    }
    out += "]}";
  }
  out += ']';
}

}  // namespace

std::string to_text(const Glyph& glyph) {
  Json components = Json::array();
  for (const auto& component : glyph.components) {
    components.push_back({{"base", component.base},
                          {"transform", transform_of(component)},
                          {"identifier", optional_text(component.identifier)}});
  }
  Json anchors = Json::array();
  for (const auto& anchor : glyph.anchors) {
    anchors.push_back({{"name", optional_text(anchor.name)},
                       {"x", number(anchor.x)},
                       {"y", number(anchor.y)},
                       {"color", optional_text(anchor.color)},
                       {"identifier", optional_text(anchor.identifier)}});
  }
  Json guidelines = Json::array();
  for (const auto& guideline : glyph.guidelines) {
    Json item = Json::object();
    // Absent numbers are left out instead of written as null; optional_number reads both the same
    // way.
    if (guideline.x) item["x"] = number(*guideline.x);
    if (guideline.y) item["y"] = number(*guideline.y);
    if (guideline.angle) item["angle"] = number(*guideline.angle);
    item["name"] = optional_text(guideline.name);
    item["color"] = optional_text(guideline.color);
    item["identifier"] = optional_text(guideline.identifier);
    guidelines.push_back(std::move(item));
  }
  Json unicodes = Json::array();
  for (char32_t codepoint : glyph.unicodes) unicodes.push_back(static_cast<uint32_t>(codepoint));
  Json head = {{"name", glyph.name}, {"unicodes", unicodes}, {"width", number(glyph.advance)}};
  if (glyph.height) head["height"] = number(*glyph.height);
  Json tail = Json::object();
  tail["components"] = std::move(components);
  tail["anchors"] = std::move(anchors);
  tail["guidelines"] = std::move(guidelines);
  tail["note"] = optional_text(glyph.note);
  // The image is null when there is none, which from_json skips, so the key itself is always
  // there.
  tail["image"] = glyph.image ? Json{{"fileName", glyph.image->file_name},
                                     {"transform", transform_of(*glyph.image)},
                                     {"color", optional_text(glyph.image->color)}}
                              : Json(nullptr);
  // A page gets an object even when the glyph has no lib, so it never has to test for null.
  tail["lib"] = glyph.lib.is_object() ? glyph.lib : Json::object();
  // {head…,"contours":[…],tail…}
  std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Joins two objects into one: {"name":"A","width":500} loses its closing brace to a comma, the
  // contours follow, and the tail gives up its opening brace. This works because neither head nor
  // tail is ever empty.
  text.back() = ',';
  text += "\"contours\":";
  append_contours(glyph.contours, text);
  text += ',';
  text += tail.dump(-1, ' ', false, Json::error_handler_t::replace).substr(1);
  return text;
}

// Parsing the text costs more than building it, but leaves one place that defines the shape.
Json to_json(const Glyph& glyph) { return Json::parse(to_text(glyph)); }

support::Result<Glyph> from_json(const Json& value) {
  if (!value.is_object()) return fail("The glyph must be a JSON object.");
  Reader reader;
  Glyph glyph;
  if (!value.contains("name") || !value["name"].is_string())
    return fail("The glyph lacks its name.");
  glyph.name = value["name"].get<std::string>();
  if (auto checked = check_name(glyph.name); !checked) return checked.failure();

  std::string error;
  if (const Json* unicodes = reader.list(value, "unicodes", error)) {
    std::set<char32_t> seen;
    for (const Json& item : *unicodes) {
      // Accepts both integer kinds, since a non-negative value is unsigned when parsed from text
      // but may be signed when set in code. A float such as 65.0 is refused.
      if (!item.is_number_unsigned() && !(item.is_number_integer() && item.get<int64_t>() >= 0)) {
        return fail("A unicode must be a whole number from 0 to 0x10FFFF.");
      }
      // Compared at 64 bits before narrowing; cut to 32 bits first, 4294967361 would pass as 65.
      auto codepoint = item.get<uint64_t>();
      if (codepoint > kMaxUnicode)
        return fail("A unicode must be a whole number from 0 to 0x10FFFF.");
      // The set only finds duplicates; the vector keeps the order in which the page gave the
      // values.
      if (!seen.insert(static_cast<char32_t>(codepoint)).second) {
        return fail("The unicode " + std::to_string(codepoint) + " is given twice.");
      }
      glyph.unicodes.push_back(static_cast<char32_t>(codepoint));
    }
  }
  if (!error.empty()) return fail(error);

  // A missing width becomes 0, while a missing height stays absent and is not written back by
  // to_text.
  auto width = reader.number(value, "width", 0.0, "The glyph");
  if (!width) return width.failure();
  auto height = reader.optional_number(value, "height", "The glyph");
  if (!height) return height.failure();
  if (*width < 0 || (*height && **height < 0)) return fail("Width and height must be 0 or more.");
  glyph.advance = *width;
  glyph.height = *height;

  // Wraps a Reader method as the callable that items() expects. The reader is held by reference,
  // so the wrappers must not outlive this function.
  auto bind = [&reader](auto method) {
    return [&reader, method](const Json& item, const std::string& where) {
      return (reader.*method)(item, where);
    };
  };
  if (auto read =
          reader.items(value, "contours", "Contour", bind(&Reader::contour), glyph.contours);
      !read) {
    return read.failure();
  }
  if (auto read = reader.items(value, "components", "Component", bind(&Reader::component),
                               glyph.components);
      !read) {
    return read.failure();
  }
  if (auto read = reader.items(value, "anchors", "Anchor", bind(&Reader::anchor), glyph.anchors);
      !read) {
    return read.failure();
  }
  if (auto read = reader.items(value, "guidelines", "Guideline", bind(&Reader::guideline),
                               glyph.guidelines);
      !read) {
    return read.failure();
  }
  auto note = reader.optional_text(value, "note", "The glyph");
  if (!note) return note.failure();
  glyph.note = *note;
  if (value.contains("image") && !value["image"].is_null()) {
    auto image = reader.image(value["image"]);
    if (!image) return image.failure();
    glyph.image = std::move(*image);
  }
  if (value.contains("lib") && !value["lib"].is_null()) {
    if (!value["lib"].is_object()) return fail("The glyph's lib must be an object.");
    if (auto checked = plist::check(value["lib"]); !checked) {
      return fail(checked.error_kind(), "The glyph's lib: " + checked.error());
    }
    // An empty lib is not stored, so the glyph looks as if none was sent; keep_unseen puts the
    // empty one back if the old glyph had it.
    if (!value["lib"].empty()) glyph.lib = value["lib"];
  }
  return glyph;
}

void keep_unseen(Glyph& glyph, const Glyph& before) {
  glyph.kept = before.kept;
  glyph.outline_kept = before.outline_kept;
  // Points are matched only within contours at the same position, so a contour added at the end
  // keeps its own data throughout.
  for (size_t i = 0; i < glyph.contours.size() && i < before.contours.size(); ++i) {
    glyph.contours[i].kept = before.contours[i].kept;
    keep_by_position(glyph.contours[i].points, before.contours[i].points);
  }
  keep_by_position(glyph.components, before.components);
  keep_by_position(glyph.anchors, before.anchors);
  keep_by_position(glyph.guidelines, before.guidelines);
  if (glyph.image && before.image) glyph.image->kept = before.image->kept;
  // An empty lib and none at all are the same to a page.
  if (glyph.lib.is_null() && before.lib.is_object() && before.lib.empty()) glyph.lib = before.lib;
  // Must come after the empty lib is put back, so that both sides are compared in their final
  // form.
  glyph.lib = plist::keep_form(std::move(glyph.lib), before.lib);
}

}  // namespace kavlo_local::glyph_json

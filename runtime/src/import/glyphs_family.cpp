/*
 * Turns one Glyphs source into a family: a font per master, the axes they lie on, and the named
 * instances. The source is parsed once, and that parsed data then serves the axes, each master's
 * font and the instances in turn. Locations are first read over all axes the source names and then
 * cut down to the axes that are kept, so masters, axes and instances agree on the number and order
 * of values. The first error ends the import.
 */
#include "import/glyphs_family.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "import/glyphs_glyph.hpp"
#include "import/glyphs_source.hpp"

namespace kavlo_local::glyphs_family {

namespace {

namespace fs = std::filesystem;
using glyphs_glyph::field;
using glyphs_glyph::number_field;
using glyphs_glyph::text_field;
using glyphs_source::Parsed;
using nlohmann::json;

// The value of the custom parameter `key` in a dictionary's customParameters, when it has one.
const json* custom_parameter(const json& dictionary, const char* key) {
  // The first entry with this name decides, even when it has no value; the result is then null,
  // just as for an absent parameter. Otherwise the pointer leads into the dictionary and is good
  // only while that lives.
  const json* parameters = field(dictionary, "customParameters");
  if (!parameters || !parameters->is_array()) return nullptr;
  for (const auto& parameter : *parameters) {
    const json* name = field(parameter, "name");
    if (name && name->is_string() && *name == key) return field(parameter, "value");
  }
  return nullptr;
}

// Format 2 keeps a master's place on up to six axes in these keys, and an instance's in the
// second list; the values stand where a key is absent.
struct Format2Axis {
  const char* master_key;
  const char* instance_key;
  double fallback;
};
// A row's position is the axis' number: the first axis of an "Axes" parameter reads row 0 whatever
// its tag, and the three default axes below match the first three rows. Reordering the rows would
// move masters and instances onto other axes.
constexpr Format2Axis kFormat2Axes[] = {
    {"weightValue", "interpolationWeight", 100}, {"widthValue", "interpolationWidth", 100},
    {"customValue", "interpolationCustom", 0},   {"customValue1", "interpolationCustom1", 0},
    {"customValue2", "interpolationCustom2", 0}, {"customValue3", "interpolationCustom3", 0}};
// Format 2 without an "Axes" parameter: weight, width and custom, as far as the masters vary.
const std::pair<const char*, const char*> kFormat2DefaultAxes[] = {
    {"wght", "Weight"}, {"wdth", "Width"}, {"XXXX", "Custom"}};

// A master's or an instance's design location, one value per axis.
support::Result<std::vector<double>> location_of(const json& dictionary, int format, size_t axes,
                                                 bool instance, const std::string& what) {
  std::vector<double> location;
  if (format >= 3) {
    const json* values = field(dictionary, "axesValues");
    if (values && !values->is_array()) return support::fail(what + ": axesValues is not a list");
    for (size_t i = 0; i < axes; ++i) {
      double value = 0;
      // A list shorter than the axes is filled up with 0 and values beyond them are ignored: (90)
      // on two axes becomes (90, 0). Callers index the result by axis without checking its length.
      if (values && i < values->size()) {
        auto number = glyphs_glyph::number((*values)[i], what + ": axesValues");
        if (!number) return number.failure();
        value = *number;
      }
      location.push_back(value);
    }
    return location;
  }
  // axis_names refuses more than six axes in format 2, so the table does not run out before `axes`
  // is reached, and the location has one value per axis here too.
  for (size_t i = 0; i < axes && i < std::size(kFormat2Axes); ++i) {
    const auto& axis = kFormat2Axes[i];
    auto value = number_field(dictionary, instance ? axis.instance_key : axis.master_key,
                              axis.fallback, what);
    if (!value) return value.failure();
    location.push_back(*value);
  }
  return location;
}

struct Axes {
  std::vector<designspace::Axis> axes;
  std::vector<std::vector<double>> locations;  // of each master, one value per axis
  size_t named = 0;                            // axes the source names
  std::vector<size_t> kept;                    // those of them that are `axes`
};

// Expects one value per named axis, not a location that was already reduced. With 0 and 2 kept,
// (100, 100, 5) becomes (100, 5).
std::vector<double> kept_values(const Axes& axes, const std::vector<double>& location) {
  std::vector<double> values;
  for (size_t i : axes.kept) values.push_back(location[i]);
  return values;
}

// The axes' names and tags: format 3's axes, format 2's "Axes" parameter, or format 2's own.
support::Result<std::vector<std::pair<std::string, std::string>>> axis_names(const Parsed& parsed) {
  std::vector<std::pair<std::string, std::string>> names;  // tag, name
  bool format3 = parsed.format >= 3;
  const json* listed = format3 ? field(parsed.info, "axes") : custom_parameter(parsed.info, "Axes");
  if (listed) {
    if (!listed->is_array()) return support::fail(parsed.name + ": the axes are not a list");
    for (const auto& axis : *listed) {
      auto tag = text_field(axis, format3 ? "tag" : "Tag", parsed.name + ": axes");
      auto name = text_field(axis, format3 ? "name" : "Name", parsed.name + ": axes");
      if (!tag || !name) return !tag ? tag.failure() : name.failure();
      // An axis without a name goes by its tag.
      names.emplace_back(*tag, name->empty() ? *tag : *name);
    }
    // The format 2 table has six places, so a seventh axis would have no values to read and
    // location_of would return too short a location.
    if (!format3 && names.size() > std::size(kFormat2Axes)) {
      return support::fail(parsed.name + ": format 2 has at most six axes");
    }
    return names;
  }
  if (format3) return support::fail(parsed.name + ": the masters have no axes");
  for (const auto& [tag, name] : kFormat2DefaultAxes) names.emplace_back(tag, name);
  return names;
}

// Needs at least one master: it compares with the first location and takes the extremes of a list
// that has one value per master. read checks this beforehand.
support::Result<Axes> family_axes(const Parsed& parsed) {
  auto names = axis_names(parsed);
  if (!names) return names.failure();
  Axes result;
  for (const auto& master : parsed.masters) {
    auto location =
        location_of(master, parsed.format, names->size(), false, parsed.name + ": fontMaster");
    if (!location) return location.failure();
    result.locations.push_back(std::move(*location));
  }
  // Format 2's own axes count only where the masters differ (the weight axis always).
  bool implied = parsed.format < 3 && !custom_parameter(parsed.info, "Axes");
  result.named = names->size();
  for (size_t i = 0; i < names->size(); ++i) {
    // Two masters with weights 40 and 160, both of width 100 and custom 0, keep the weight axis
    // alone. Axes the source lists itself are kept even when the masters agree on them.
    bool varies = std::any_of(result.locations.begin(), result.locations.end(),
                              [&](const auto& l) { return l[i] != result.locations[0][i]; });
    if (!implied || varies || i == 0) result.kept.push_back(i);
  }

  // The origin: the master the "Variable Font Origin" parameter names (by id, or by name in
  // format 2), else the first.
  size_t origin = 0;
  if (const json* named = custom_parameter(parsed.info, "Variable Font Origin")) {
    for (size_t m = 0; m < parsed.masters.size(); ++m) {
      const json* id = field(parsed.masters[m], "id");
      auto style =
          glyphs_source::style_name(parsed.masters[m], parsed.format, parsed.name + ": fontMaster");
      // The search does not stop at a match, so if several masters fit, the last one is the
      // origin. A style name that cannot be read counts as no match here.
      if ((id && *id == *named) || (style && *named == *style)) origin = m;
    }
  }
  for (size_t i : result.kept) {
    designspace::Axis axis{(*names)[i].first, (*names)[i].second, 0, 0, 0};
    // Masters' "Axis Location" parameters give their user values: the axis' map.
    std::map<double, double> map;
    for (size_t m = 0; m < parsed.masters.size(); ++m) {
      const json* places = custom_parameter(parsed.masters[m], "Axis Location");
      if (!places || !places->is_array()) continue;
      for (const auto& place : *places) {
        const json* axis_name = field(place, "Axis");
        if (!axis_name || *axis_name != axis.name) continue;
        auto user = number_field(place, "Location", 0, parsed.name + ": Axis Location");
        if (!user) return user.failure();
        // Maps user to design values. If several masters give the same user value, the first one's
        // design value stays.
        map.emplace(*user, result.locations[m][i]);
      }
    }
    // Exact comparison works because the map's design values were copied from these same
    // locations. A design value without an entry serves as its own user value.
    auto user_of = [&](double design) {
      for (const auto& [user, value] : map) {
        if (value == design) return user;
      }
      return design;
    };
    std::vector<double> users;
    for (const auto& location : result.locations) users.push_back(user_of(location[i]));
    // The range and default are user values, while master locations stay design values. Masters at
    // 40 and 160 with Axis Locations 400 and 700 give the range 400 to 700 and the map 400 to 40,
    // 700 to 160.
    axis.minimum = *std::min_element(users.begin(), users.end());
    axis.maximum = *std::max_element(users.begin(), users.end());
    axis.default_value = users[origin];
    bool identity =
        std::all_of(map.begin(), map.end(), [](const auto& p) { return p.first == p.second; });
    if (!identity) axis.map.assign(map.begin(), map.end());
    result.axes.push_back(std::move(axis));
  }
  // This must wait until the loop is done, since the loop indexes locations by named axis, not by
  // kept axis.
  for (auto& location : result.locations) location = kept_values(result, location);
  return result;
}

// The instances to list in the family document; format 3's variable-font settings are none.
support::Result<std::vector<designspace::NewInstance>> family_instances(
    const Parsed& parsed, const std::string& family_name, const Axes& axes) {
  std::vector<designspace::NewInstance> instances;
  const json* listed = field(parsed.info, "instances");
  if (!listed) return instances;
  if (!listed->is_array()) return support::fail(parsed.name + ": instances is not a list");
  for (const auto& instance : *listed) {
    const json* type = field(instance, "type");
    if (type && *type == "variable") continue;
    std::string what = parsed.name + ": instances";
    auto style = text_field(instance, "name", what);
    if (!style) return style.failure();
    // Read over the named axes, not the kept ones: values are found by position, so a smaller
    // count would assign them to the wrong axes when one in the middle is dropped.
    auto location = location_of(instance, parsed.format, axes.named, true, what);
    if (!location) return location.failure();
    const json* family = custom_parameter(instance, "familyName");
    instances.push_back({family && family->is_string() ? family->get<std::string>() : family_name,
                         style->empty() ? "Regular" : *style, kept_values(axes, *location)});
  }
  return instances;
}

}  // namespace

support::Result<binary_font::Family> read(const fs::path& source) {
  auto parsed = glyphs_source::parse(source);
  if (!parsed) return parsed.failure();
  // Must come before family_axes, which relies on there being a master.
  if (parsed->masters.empty()) return support::fail(glyphs_source::master_count_refusal(source, 0));
  auto axes = family_axes(*parsed);
  if (!axes) return axes.failure();

  binary_font::Family family;
  family.axes = axes->axes;
  for (size_t m = 0; m < parsed->masters.size(); ++m) {
    auto font = glyphs_source::read_master(*parsed, parsed->masters[m]);
    if (!font) return font.failure();
    // The masters take this name from the same top-level entry, so the first one settles it. The
    // instances below need it as their default family name.
    if (family.family_name.empty()) family.family_name = font->family_name;
    family.masters.push_back({axes->locations[m], std::move(*font)});
  }
  auto instances = family_instances(*parsed, family.family_name, *axes);
  if (!instances) return instances.failure();
  family.instances = std::move(*instances);
  return family;
}

}  // namespace kavlo_local::glyphs_family

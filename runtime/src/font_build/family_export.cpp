/*
 * Produces the font for one named instance of a designspace family. It reads the document, finds
 * the instance, converts the axes to design coordinates, loads the masters its sources name and
 * interpolates between them. The result still carries the default master's info, so name_instance
 * then replaces the names and weight class with the instance's own. Masters hold plain pointers to
 * the loaded fonts, which must therefore stay alive until interpolation is done.
 */
#include "font_build/family_export.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "font_build/interpolation.hpp"
#include "project/designspace.hpp"
#include "project/ufo.hpp"

namespace kavlo_local::family_export {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Font info that names the default master's own style and would be wrong on any other.
constexpr const char* kStyleInfo[] = {"styleMapFamilyName",
                                      "styleMapStyleName",
                                      "postscriptFontName",
                                      "postscriptFullName",
                                      "postscriptWeightName",
                                      "openTypeNamePreferredFamilyName",
                                      "openTypeNamePreferredSubfamilyName",
                                      "openTypeNameCompatibleFullName",
                                      "openTypeNameUniqueID",
                                      "openTypeNameWWSFamilyName",
                                      "openTypeNameWWSSubfamilyName",
                                      "macintoshFONDName",
                                      "openTypeOS2WeightClass"};

// A missing key and a value that is not a string are treated alike, as no text.
std::optional<std::string> text(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Requests are matched against this name. Without a "name" entry, family "Foo" and style "Bold"
// give "Foo Bold".
std::string instance_name(const Json& instance) {
  if (auto name = text(instance, "name")) return *name;
  return text(instance, "familyName").value_or("") + " " + text(instance, "styleName").value_or("");
}

interpolation::Location location_of(const Json& location) {
  interpolation::Location result;
  for (const auto& [axis, value] : location.items()) {
    // An axis whose value is not a number is dropped, which leaves it unspecified in the location.
    if (value.is_number()) result[axis] = value.get<double>();
  }
  return result;
}

void name_instance(font_model::Font& font, const Json& instance, const designspace::Document& doc) {
  // Erasing comes first because some of these keys are set again below. Those the instance does
  // not give stay absent instead of keeping the default master's value.
  for (const char* key : kStyleInfo) font.info.erase(key);
  // An instance without its own family or style name keeps the one the interpolated font came
  // with.
  if (auto family = text(instance, "familyName")) font.family_name = *family;
  if (auto style = text(instance, "styleName")) font.style_name = *style;
  font.info["familyName"] = font.family_name;
  font.info["styleName"] = font.style_name;
  for (const char* key : {"styleMapFamilyName", "styleMapStyleName", "postscriptFontName"}) {
    if (auto value = text(instance, key)) font.info[key] = *value;
  }
  interpolation::Location at = location_of(instance["location"]);
  for (const auto& axis : doc.axes) {
    // Without a wght axis the weight class stays erased.
    if (axis["tag"] != "wght") continue;
    std::string name = axis["name"];
    // Locations are in design coordinates, while the weight class is on the user scale, so the
    // value goes back through the axis map. An axis the instance leaves out uses its default. A
    // result of 349.6 is stored as 350, and 1200 as 1000.
    double design = at.count(name) ? at[name] : doc.default_location[name].get<double>();
    double user = designspace::to_user(axis["map"], design);
    font.info["openTypeOS2WeightClass"] = std::clamp<int64_t>(std::lround(user), 1, 1000);
  }
}

}  // namespace

support::Result<Instance> instance(const fs::path& document_path, const std::string& name) {
  auto document = designspace::read_document(document_path);
  if (!document) return document.failure();
  const Json* wanted = nullptr;
  for (const auto& candidate : document->instances) {
    // The loop runs to the end, so among instances with the same name the last is taken.
    if (instance_name(candidate) == name) wanted = &candidate;
  }
  if (!wanted) return support::fail("The family has no instance \"" + name + "\".");

  std::vector<interpolation::Axis> axes;
  for (const auto& axis : document->axes) {
    // Axis limits are given in user units and source locations in design units; both must be in
    // design units before they can be compared or interpolated.
    axes.push_back({axis["name"], designspace::to_design(axis["map"], axis["minimum"]),
                    designspace::to_design(axis["map"], axis["default"]),
                    designspace::to_design(axis["map"], axis["maximum"])});
  }
  // Several sources may share a UFO (its default layer and its layers): each is read once.
  std::map<std::pair<fs::path, std::optional<std::string>>, std::unique_ptr<font_model::Font>> read;
  std::vector<interpolation::Master> masters;
  std::optional<size_t> default_master;
  for (const auto& source : document->sources) {
    auto& font = read[{source.path, source.layer}];
    // Indexing the map created an empty pointer on first sight of this pair; later sources find it
    // filled.
    if (!font) {
      auto loaded = ufo::read(source.path, source.layer);
      if (!loaded) return loaded.failure();
      font = std::make_unique<font_model::Font>(std::move(*loaded));
    }
    interpolation::Location location = location_of(source.location);
    // An axis the source leaves out counts as being at its default.
    bool at_default = std::all_of(axes.begin(), axes.end(), [&](const interpolation::Axis& axis) {
      return !location.count(axis.name) || location[axis.name] == axis.default_value;
    });
    // Only a source without a layer name qualifies, and the first one found is kept.
    // masters.size() is the index the push below will use, so this has to come before it.
    if (at_default && !source.layer && !default_master) default_master = masters.size();
    masters.push_back({source.key, font.get(), std::move(location), source.layer.has_value()});
  }
  if (!default_master) {
    return support::fail("The family has no master at the default location to interpolate from.");
  }
  auto font =
      interpolation::instance(axes, masters, *default_master, location_of((*wanted)["location"]));
  if (!font) return font.failure();
  name_instance(*font, *wanted, *document);

  // "instances/Foo Bold.ufo" gives the stem "Foo Bold" and, once spaces are removed, "FooBold".
  // Without a filename the family and style names are joined with a hyphen.
  std::string stem = fs::path(text(*wanted, "filename").value_or("")).stem().string();
  if (stem.empty()) stem = font->family_name + "-" + font->style_name;
  stem.erase(std::remove(stem.begin(), stem.end(), ' '), stem.end());
  return Instance{std::move(*font), stem};
}

}  // namespace kavlo_local::family_export

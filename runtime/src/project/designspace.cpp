/*
 * Reads designspace XML into sources, axes and instances, changes source filenames in an existing
 * document, and builds new documents as text. When reading, the axes come first, because a
 * location given in user values needs its axis' map. read_sources() is a narrower view of
 * read_document(), while with_filenames() edits the parsed tree itself, so it does not depend on
 * what the reader models. write() goes straight from structs to text, and single_master() is its
 * smallest use.
 */
#include "project/designspace.hpp"

#include <cstdlib>
#include <set>

#include "project/glif.hpp"
#include "project/xml.hpp"

namespace kavlo_local::designspace {

namespace fs = std::filesystem;

namespace {

std::vector<xmlNode*> source_nodes(const xml::Document& document) {
  return xml::children(xml::first_child(xml::root(document), "sources"), "source");
}

// The <dimension> values of a <location> in design coordinates, by axis name: `xvalue`, else
// (format 5) `uservalue` through the axis' map.
nlohmann::ordered_json location_of(const xmlNode* node, const nlohmann::ordered_json& axes) {
  nlohmann::ordered_json location = nlohmann::ordered_json::object();
  for (const xmlNode* dimension : xml::children(xml::first_child(node, "location"), "dimension")) {
    auto name = xml::attribute(dimension, "name");
    if (!name) continue;
    if (auto value = xml::attribute(dimension, "xvalue")) {
      location[*name] = std::strtod(value->c_str(), nullptr);
    } else if (auto user = xml::attribute(dimension, "uservalue")) {
      // Stays empty when no axis has this name; to_design() then returns the user value unchanged.
      nlohmann::ordered_json map = nlohmann::ordered_json::array();
      for (const auto& axis : axes) {
        if (axis["name"] == *name) map = axis["map"];
      }
      location[*name] = to_design(map, std::strtod(user->c_str(), nullptr));
    }
  }
  return location;
}

// Never fails: an absent attribute, or text that does not start with a number, reads as 0.
double attribute_number(const xmlNode* node, const char* name) {
  return std::strtod(xml::attribute(node, name).value_or("0").c_str(), nullptr);
}

void read_axes(const xmlNode* top, Document& document) {
  for (const xmlNode* node : xml::children(xml::first_child(top, "axes"), "axis")) {
    nlohmann::ordered_json map = nlohmann::ordered_json::array();
    for (const xmlNode* entry : xml::children(node, "map")) {
      // Two numbers in braces become an [input, output] array; nlohmann/json makes an object only
      // when every inner element is a pair starting with a string.
      map.push_back({attribute_number(entry, "input"), attribute_number(entry, "output")});
    }
    std::string name = xml::attribute(node, "name").value_or("");
    double default_value = attribute_number(node, "default");
    document.axes.push_back({{"tag", xml::attribute(node, "tag").value_or("")},
                             {"name", name},
                             {"minimum", attribute_number(node, "minimum")},
                             {"default", default_value},
                             {"maximum", attribute_number(node, "maximum")},
                             {"map", map}});
    // Locations hold design values but the default is a user value, so it goes through the map: a
    // default of 400 with the entry [400, 80] is stored as 80.
    document.default_location[name] = to_design(map, default_value);
  }
}

// Must run after read_axes(), because location_of() looks up the maps in document.axes.
void read_instances(const xmlNode* top, Document& document) {
  for (const xmlNode* node : xml::children(xml::first_child(top, "instances"), "instance")) {
    // Keeps an absent attribute (null) apart from one that is present but empty (an empty string).
    auto text = [node](const char* name) {
      auto value = xml::attribute(node, name);
      return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    document.instances.push_back({{"name", text("name")},
                                  {"familyName", text("familyname")},
                                  {"styleName", text("stylename")},
                                  {"location", location_of(node, document.axes)},
                                  {"filename", text("filename")},
                                  {"styleMapFamilyName", text("stylemapfamilyname")},
                                  {"styleMapStyleName", text("stylemapstylename")},
                                  {"postscriptFontName", text("postscriptfontname")}});
  }
}

// Pairs axes and values by position and stops at the shorter list, so values must follow the order
// of the axes.
std::string location_text(const std::vector<Axis>& axes, const std::vector<double>& location) {
  std::string text = "      <location>\n";
  for (size_t i = 0; i < axes.size() && i < location.size(); ++i) {
    text += "        <dimension name=\"" + xml::escape(axes[i].name) + "\" xvalue=\"" +
            glif::number_text(location[i]) + "\"/>\n";
  }
  return text + "      </location>\n";
}

// The name, familyname and stylename attributes of a source or an instance.
std::string names_text(const std::string& family_name, const std::string& style_name) {
  std::string family = xml::escape(family_name);
  std::string style = xml::escape(style_name);
  return "name=\"" + family + " " + style + "\" familyname=\"" + family + "\" stylename=\"" +
         style + "\"";
}

}  // namespace

// Interpolates within a segment and clamps outside the map. With [[100, 20], [400, 80], [900,
// 200]], 250 lies in the first segment and gives 20 + 150 * 60 / 300 = 50, while 50 gives 20 and
// 1000 gives 200.
double to_design(const nlohmann::ordered_json& map, double value) {
  if (map.empty()) return value;
  if (value <= map.front()[0].get<double>()) return map.front()[1].get<double>();
  for (size_t i = 1; i < map.size(); ++i) {
    double x0 = map[i - 1][0], y0 = map[i - 1][1], x1 = map[i][0], y1 = map[i][1];
    // The value is above x0 here, as the earlier tests failed, so the first x1 that is not below
    // it closes its segment.
    if (value <= x1) return x1 == x0 ? y1 : y0 + (value - x0) * (y1 - y0) / (x1 - x0);
  }
  return map.back()[1].get<double>();
}

// Swaps each pair and reuses to_design(), so the outputs must increase as well. With the map
// [[100, 20], [400, 80]], 50 comes back as 250; a value that was clamped on the way in comes back
// as the end of the map, not as the original.
double to_user(const nlohmann::ordered_json& map, double value) {
  nlohmann::ordered_json reversed = nlohmann::ordered_json::array();
  for (const auto& entry : map) reversed.push_back({entry[1], entry[0]});
  return to_design(reversed, value);
}

support::Result<Document> read_document(const fs::path& document_path) {
  auto parsed = xml::parse_file(document_path);
  if (!parsed) return parsed.failure();
  const xmlNode* top = xml::root(*parsed);
  if (!xml::named(top, "designspace")) {
    return support::fail(document_path.string() + ": not a designspace document");
  }
  // Source filenames are relative to the document, and absolute() keeps the resulting paths
  // absolute even when document_path is relative.
  fs::path folder = fs::absolute(document_path).parent_path();
  Document document;
  read_axes(top, document);
  std::set<std::string> keys;
  for (const xmlNode* node : source_nodes(*parsed)) {
    auto filename = xml::attribute(node, "filename");
    if (!filename || filename->empty()) {
      return support::fail(document_path.string() + ": a source has no filename");
    }
    std::string key = xml::attribute(node, "name").value_or("");
    if (key.empty()) key = fs::path(*filename).stem().string();
    std::string unique = key;
    // The insert both tests and reserves a key, so three sources named "Bold" become "Bold", "Bold
    // 2" and "Bold 3", and a suffix that an earlier source already uses is skipped.
    for (int n = 2; !keys.insert(unique).second; ++n) unique = key + " " + std::to_string(n);
    // Filled by position: the values must stay in the order of Source's fields.
    document.sources.push_back(
        {unique, *filename, (folder / *filename).lexically_normal(), xml::attribute(node, "layer"),
         xml::attribute(node, "familyname").value_or(""),
         xml::attribute(node, "stylename").value_or(""), location_of(node, document.axes)});
  }
  // A successful read therefore holds at least one source.
  if (document.sources.empty()) {
    return support::fail(document_path.string() + ": the family has no sources");
  }
  read_instances(top, document);
  return document;
}

support::Result<std::vector<Source>> read_sources(const fs::path& document_path) {
  auto document = read_document(document_path);
  if (!document) return document.failure();
  return std::move(document->sources);
}

support::Result<std::string> with_filenames(const fs::path& document_path,
                                            const std::map<std::string, std::string>& renamed) {
  auto document = xml::parse_file(document_path);
  if (!document) return document.failure();
  for (xmlNode* node : source_nodes(*document)) {
    auto filename = xml::attribute(node, "filename");
    if (!filename) continue;
    // Compares the filename exactly as written, not the path it resolves to: "./A.ufo" is not
    // found under "A.ufo". Sources without a match keep their filename.
    if (auto found = renamed.find(*filename); found != renamed.end()) {
      // libxml2 replaces the attribute's value and copies the string into the tree.
      xmlSetProp(node, reinterpret_cast<const xmlChar*>("filename"),
                 reinterpret_cast<const xmlChar*>(found->second.c_str()));
    }
  }
  return xml::serialise(*document);
}

std::string write(const std::vector<Axis>& axes, const std::vector<NewSource>& sources,
                  const std::vector<NewInstance>& instances) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<designspace format=\"5.0\">\n  <axes>\n";
  for (const auto& axis : axes) {
    text += "    <axis tag=\"" + xml::escape(axis.tag) + "\" name=\"" + xml::escape(axis.name) +
            "\" minimum=\"" + glif::number_text(axis.minimum) + "\" maximum=\"" +
            glif::number_text(axis.maximum) + "\" default=\"" +
            glif::number_text(axis.default_value) + "\"";
    // Without a map, design values equal user values, so the axis is closed at once with no <map>
    // children.
    if (axis.map.empty()) {
      text += "/>\n";
      continue;
    }
    text += ">\n";
    for (const auto& [input, output] : axis.map) {
      text += "      <map input=\"" + glif::number_text(input) + "\" output=\"" +
              glif::number_text(output) + "\"/>\n";
    }
    text += "    </axis>\n";
  }
  text += "  </axes>\n  <sources>\n";
  for (const auto& source : sources) {
    text += "    <source filename=\"" + xml::escape(source.filename) + "\" " +
            names_text(source.family_name, source.style_name) + ">\n" +
            location_text(axes, source.location) + "    </source>\n";
  }
  text += "  </sources>\n";
  if (!instances.empty()) {
    text += "  <instances>\n";
    for (const auto& instance : instances) {
      text += "    <instance " + names_text(instance.family_name, instance.style_name) + ">\n" +
              location_text(axes, instance.location) + "    </instance>\n";
    }
    text += "  </instances>\n";
  }
  return text + "</designspace>\n";
}

std::string single_master(const std::string& family_name, const std::string& master_filename) {
  // Minimum, default and maximum are all 400, as one master gives no range to vary over. The axis
  // has no map, so the master's design location is 400 too.
  constexpr double kRegular = 400;
  return write({{"wght", "Weight", kRegular, kRegular, kRegular}},
               {{master_filename, family_name, "Regular", {kRegular}}});
}

}  // namespace kavlo_local::designspace

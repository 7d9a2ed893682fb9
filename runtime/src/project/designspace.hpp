#pragma once

// Designspace documents: the sources (masters) of a family, and the rewriting of their file
// references when a family is copied into a new folder.

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace kavlo_local::designspace {

struct Source {
  std::string key;             // unique within the document: the source's name, else its file stem
  std::string filename;        // as written in the document
  std::filesystem::path path;  // absolute and lexically normal
  std::optional<std::string> layer = {};  // a layer of the UFO, when the source is not its default
  std::string family_name = {};
  std::string style_name = {};
  nlohmann::ordered_json location = nlohmann::ordered_json::object();  // axis name → value
};

// A document as the font API shows it: axes ({tag, name, minimum, default, maximum, map}) and
// instances ({name, familyName, styleName, location, filename, styleMapFamilyName,
// styleMapStyleName, postscriptFontName}) as JSON, texts absent from the document null.
struct Document {
  std::vector<Source> sources;
  nlohmann::ordered_json axes = nlohmann::ordered_json::array();
  nlohmann::ordered_json instances = nlohmann::ordered_json::array();
  // The location of the default source (each axis' default, mapped), by axis name.
  nlohmann::ordered_json default_location = nlohmann::ordered_json::object();
};

// A user value through an axis' map ([[input, output], …] in increasing order), piecewise
// linear, to design coordinates; and back. An empty map changes nothing.
double to_design(const nlohmann::ordered_json& map, double value);
double to_user(const nlohmann::ordered_json& map, double value);

support::Result<Document> read_document(const std::filesystem::path& document);
support::Result<std::vector<Source>> read_sources(const std::filesystem::path& document);

// The document's text with each source filename found in `renamed` replaced by its new value.
support::Result<std::string> with_filenames(const std::filesystem::path& document,
                                            const std::map<std::string, std::string>& renamed);

struct Axis {
  std::string tag;  // four characters
  std::string name;
  double minimum = 0;
  double default_value = 0;
  double maximum = 0;
  std::vector<std::pair<double, double>> map = {};  // user value → design value, increasing
};

// A master of a new document; `location` holds one value per axis, in axis order.
struct NewSource {
  std::string filename;
  std::string family_name = {};
  std::string style_name = {};
  std::vector<double> location;
};

// An instance of a new document; `location` holds one design value per axis, in axis order.
struct NewInstance {
  std::string family_name;
  std::string style_name;
  std::vector<double> location;
};

// A new family document (format 5) with these axes, sources and instances. Axes' ranges are
// user values; locations are design values.
std::string write(const std::vector<Axis>& axes, const std::vector<NewSource>& sources,
                  const std::vector<NewInstance>& instances = {});

// A new family document with one weight axis and one master, the UFO at `master_filename`.
std::string single_master(const std::string& family_name, const std::string& master_filename);

}  // namespace kavlo_local::designspace

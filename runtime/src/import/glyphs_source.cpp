/*
 * Loads a Glyphs source, either a single file or a package folder, and builds a font model from it
 * for a chosen master. Both kinds are brought into one parsed form first, holding the font
 * dictionary, the masters, the format version and the glyph entries. Reading a master then only
 * picks its values out of that form, so a family reader can parse once and read each master from
 * the same data. The single-font entry point insists on exactly one master, and counting masters
 * needs the font dictionary alone.
 */
#include "import/glyphs_source.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <vector>

#include "files/files.hpp"
#include "import/glyphs_glyph.hpp"
#include "import/openstep_plist.hpp"
#include "project/glif.hpp"
#include "project/project.hpp"

namespace kavlo_local::glyphs_source {

namespace {

namespace fs = std::filesystem;
using glyphs_glyph::field;
using glyphs_glyph::number_field;
using glyphs_glyph::text_field;
using nlohmann::json;

// Parsed property lists take many times their text's size in memory, so files beyond this are
// refused rather than risking the runtime's memory; real sources stay well below it.
constexpr uintmax_t kMaxFileSize = uintmax_t{128} << 20;
constexpr double kDefaultUnitsPerEm = 1000;

// The default names that Glyphs leaves out of a format 2 master's style name.
const std::set<std::string> kDefaultStyleParts = {"Regular", "Medium (normal)"};

// "Sans.glyphs", also for a folder path written with a trailing slash.
std::string source_name(const fs::path& source) {
  // A path ending in a slash has an empty filename; its parent path is the same path without the
  // slash.
  fs::path path = source.has_filename() ? source : source.parent_path();
  return path.filename().string();
}

// A failed check counts as not being a folder. The path is then loaded as a file, and load does
// its own checks on it.
bool is_package(const fs::path& source) {
  std::error_code error;
  return fs::is_directory(source, error);
}

// `shown` is the short name used in error texts, such as "Sans.glyphspackage/order.plist", while
// errors from the system use the real path.
support::Result<json> load(const fs::path& file, const std::string& shown) {
  std::error_code error;
  auto status = fs::status(file, error);
  if (error) return support::fail(files::error_text(file, error.value()));
  // Keeps folders and devices out, for which a file size would say nothing useful.
  if (!fs::is_regular_file(status)) return support::fail(shown + " is not a file");
  auto size = fs::file_size(file, error);
  if (error) return support::fail(files::error_text(file, error.value()));
  // Checked before reading, so an oversized file is not brought into memory at all. The limit is
  // 134217728 bytes, and a file of exactly that size still passes.
  if (size > kMaxFileSize) return support::fail(shown + " is too large to import");
  auto bytes = files::read(file);
  if (!bytes) return bytes.failure();
  return openstep_plist::parse(*bytes, shown);
}

// The top-level dictionary: the whole .glyphs file, or a package's fontinfo.plist.
support::Result<json> font_info(const fs::path& source) {
  std::string name = source_name(source);
  auto info = is_package(source) ? load(source / "fontinfo.plist", name + "/fontinfo.plist")
                                 : load(source, name);
  if (info && !info->is_object()) return support::fail(name + ": the font is not a dictionary");
  return info;
}

// A package's glyph files in the order its order.plist gives.
support::Result<json> package_glyphs(const fs::path& source) {
  std::string name = source_name(source);
  std::vector<fs::path> paths;
  std::error_code error;
  fs::directory_iterator entries(source / "glyphs", error);
  if (error) return support::fail(files::error_text(source / "glyphs", error.value()));
  for (const auto& entry : entries) {
    if (entry.path().extension() == ".glyph" && entry.is_regular_file(error)) {
      paths.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order. Sorting makes the result repeatable and settles the
  // order of glyphs that order.plist does not list.
  std::sort(paths.begin(), paths.end());
  std::vector<json> glyphs;
  for (const auto& path : paths) {
    auto glyph = load(path, name + "/glyphs/" + path.filename().string());
    if (!glyph) return glyph.failure();
    glyphs.push_back(std::move(*glyph));
  }

  std::map<std::string, size_t> rank;
  if (fs::exists(source / "order.plist", error)) {
    auto order = load(source / "order.plist", name + "/order.plist");
    if (!order) return order.failure();
    if (!order->is_array()) return support::fail(name + "/order.plist is not a list");
    for (const auto& item : *order) {
      // A repeated name keeps its first place and uses up no rank: the list B, A, B gives B 0 and
      // A 1.
      if (item.is_string()) rank.emplace(item.get<std::string>(), rank.size());
    }
  }
  auto rank_of = [&](const json& glyph) {
    const json* glyph_name = field(glyph, "glyphname");
    auto found = glyph_name && glyph_name->is_string() ? rank.find(glyph_name->get<std::string>())
                                                       : rank.end();
    // Unlisted glyphs share a rank one above the highest listed, so they come last. Without an
    // order.plist every glyph has rank 0.
    return found == rank.end() ? rank.size() : found->second;
  };
  // The sort must be stable: glyphs of equal rank stay in the path order made above.
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [&](const json& a, const json& b) { return rank_of(a) < rank_of(b); });
  return json(std::move(glyphs));
}

support::Result<int> format_version(const json& info, const std::string& name) {
  auto version = number_field(info, ".formatVersion", 2, name);
  if (!version) return version.failure();
  // Compared before the cast, so that 2.5 is refused and not cut down to 2. A source without the
  // key counts as format 2.
  if (*version != 2 && *version != 3) {
    return support::fail(name + ": format version " + glif::number_text(*version) +
                         " is not supported");
  }
  return static_cast<int>(*version);
}

// Format 2 keeps metrics in the master; format 3 lists them once at the top level and gives each
// master's values in the same order. Metrics with a filter apply to some glyphs only.
support::Status read_metrics(const json& info, const json& master, int format,
                             const std::string& what, font_model::Metrics& metrics) {
  // Ties each metric's name in either format to the model field it fills. The targets point into
  // the caller's `metrics`, which already holds its defaults.
  struct Metric {
    const char* format2_key;
    const char* format3_type;
    double* target;
  };
  const Metric metric_fields[] = {
      {"ascender", "ascender", &metrics.ascender},
      {"descender", "descender", &metrics.descender},
      {"capHeight", "cap height", &metrics.cap_height},
      {"xHeight", "x-height", &metrics.x_height},
  };
  if (format < 3) {
    for (const auto& metric : metric_fields) {
      // The field's current value is the fallback, so a key the master lacks leaves the default in
      // place.
      auto value = number_field(master, metric.format2_key, *metric.target, what);
      if (!value) return value.failure();
      *metric.target = *value;
    }
    return {};
  }
  const json* types = field(info, "metrics");
  const json* values = field(master, "metricValues");
  // Without both lists there is nothing to pair up, and the metrics keep their defaults.
  if (!types || !values) return {};
  if (!types->is_array() || !values->is_array()) {
    return support::fail(what + ": metrics are malformed");
  }
  std::set<std::string> seen;
  // Entry i of one list belongs to entry i of the other; what the longer list has beyond the
  // shorter is ignored.
  for (size_t i = 0; i < types->size() && i < values->size(); ++i) {
    const json& type = (*types)[i];
    const json* type_name = field(type, "type");
    // Skipped before anything is marked as seen, so a filtered x-height does not keep a later
    // general one from being used.
    if (!type_name || !type_name->is_string() || field(type, "filter")) continue;
    for (const auto& metric : metric_fields) {
      // The insert runs only when the type matches, so the first unfiltered entry of a type sets
      // the metric and later ones are ignored.
      if (*type_name != metric.format3_type || !seen.insert(metric.format3_type).second) continue;
      auto value = number_field((*values)[i], "pos", 0, what + ": metricValues");
      if (!value) return value.failure();
      *metric.target = *value;
    }
  }
  return {};
}

}  // namespace

// Format 2 names the master by weight, width and custom; format 3 has one name.
support::Result<std::string> style_name(const json& master, int format, const std::string& what) {
  std::string style;
  if (format >= 3) {
    auto name = text_field(master, "name", what);
    if (!name) return name;
    style = *name;
  } else {
    // Weight "Bold", width "Medium (normal)" and custom "Italic" give "Bold Italic". If nothing
    // but defaults remains, the name is "Regular".
    for (const char* key : {"weight", "width", "custom"}) {
      auto part = text_field(master, key, what);
      if (!part) return part;
      if (part->empty() || kDefaultStyleParts.count(*part)) continue;
      style += (style.empty() ? "" : " ") + *part;
    }
  }
  return style.empty() ? std::string("Regular") : style;
}

// Does not judge the number of masters: none or several are fine here, and the callers decide what
// they accept.
support::Result<Parsed> parse(const fs::path& source) {
  Parsed parsed;
  parsed.name = source_name(source);
  auto info = font_info(source);
  if (!info) return info.failure();
  parsed.info = std::move(*info);
  const json* masters = field(parsed.info, "fontMaster");
  if (masters && !masters->is_array()) {
    return support::fail(parsed.name + ": fontMaster is not a list");
  }
  if (masters) parsed.masters.assign(masters->begin(), masters->end());
  auto format = format_version(parsed.info, parsed.name);
  if (!format) return format.failure();
  parsed.format = *format;
  // A package's glyphs come from its own glyph files; a `glyphs` entry in its fontinfo.plist is
  // not used.
  if (is_package(source)) {
    auto listed = package_glyphs(source);
    if (!listed) return listed.failure();
    parsed.glyphs = std::move(*listed);
  } else if (const json* glyphs = field(parsed.info, "glyphs")) {
    if (!glyphs->is_array()) return support::fail(parsed.name + ": glyphs is not a list");
    parsed.glyphs = *glyphs;
  }
  return parsed;
}

// Leaves `parsed` unchanged, so it can be called for one master after another. `master` should be
// one of parsed.masters, because its id selects the glyph layers.
support::Result<font_model::Font> read_master(const Parsed& parsed, const json& master) {
  const std::string& name = parsed.name;
  font_model::Font font;
  auto family = text_field(parsed.info, "familyName", name);
  auto style = style_name(master, parsed.format, name + ": fontMaster");
  auto master_id = text_field(master, "id", name + ": fontMaster");
  auto units = number_field(parsed.info, "unitsPerEm", kDefaultUnitsPerEm, name);
  // All four are read first and one check covers them; if several failed, the first in this order
  // is reported.
  if (!family || !style || !master_id || !units) {
    return support::fail(!family      ? family.error()
                         : !style     ? style.error()
                         : !master_id ? master_id.error()
                                      : units.error());
  }
  // The id is how each glyph's layer is found, so without one the font would have no dependable
  // outlines.
  if (master_id->empty()) return support::fail(name + ": the master has no id");
  if (*units <= 0) return support::fail(name + ": unitsPerEm must be positive");
  // An unnamed family takes the file's name without its extension, so "Sans.glyphs" gives "Sans".
  font.family_name = family->empty() ? fs::path(name).stem().string() : *family;
  font.style_name = *style;
  font.units_per_em = *units;
  if (auto metrics =
          read_metrics(parsed.info, master, parsed.format, name + ": fontMaster", font.metrics);
      !metrics) {
    return metrics.failure();
  }

  glyphs_glyph::Context context{parsed.format, *master_id, name};
  std::set<std::string> names;
  font.glyphs.reserve(parsed.glyphs.size());
  for (const auto& entry : parsed.glyphs) {
    auto glyph = glyphs_glyph::read(entry, context);
    if (!glyph) return glyph.failure();
    // insert reports whether the name was new. Components refer to glyphs by name, so a second
    // glyph of the same name would make them ambiguous.
    if (!names.insert(glyph->name).second) {
      return support::fail(name + ": the glyph name \"" + glyph->name + "\" appears twice");
    }
    font.glyphs.push_back(std::move(*glyph));
  }
  return font;
}

// Goes by the extension alone. A folder path with a trailing slash is first reduced to the folder
// itself, since otherwise it would have no extension to compare.
bool is_source(const fs::path& path) {
  fs::path named = path.has_filename() ? path : path.parent_path();
  return project::has_extension(named, ".glyphs") ||
         project::has_extension(named, ".glyphspackage");
}

// Meant for counts other than 1, which is how the callers use it: 0 gets its own sentence and
// larger counts point to the family import.
std::string master_count_refusal(const fs::path& source, size_t count) {
  if (count == 0) return source_name(source) + " has no masters.";
  return source_name(source) + " has " + std::to_string(count) +
         " masters; it imports as a family.";
}

// Opens no glyph files of a package, only its fontinfo.plist; a .glyphs file is still parsed
// whole. A missing master list counts as 0 and is not an error, so callers must handle 0
// themselves.
support::Result<size_t> master_count(const fs::path& source) {
  auto info = font_info(source);
  if (!info) return info.failure();
  const json* masters = field(*info, "fontMaster");
  if (!masters) return size_t{0};
  if (!masters->is_array()) {
    return support::fail(source_name(source) + ": fontMaster is not a list");
  }
  return masters->size();
}

support::Result<font_model::Font> read(const fs::path& source) {
  auto parsed = parse(source);
  if (!parsed) return parsed.failure();
  // Covers both none and several, and also makes the front() below valid.
  if (parsed->masters.size() != 1) {
    return support::fail(master_count_refusal(source, parsed->masters.size()));
  }
  return read_master(*parsed, parsed->masters.front());
}

}  // namespace kavlo_local::glyphs_source

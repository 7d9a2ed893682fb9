/*
 * Converts between a UFO folder and the font model. Writing puts out the glyph files first,
 * collecting their names and order, then the property lists built from the font, then the extras,
 * and contents.plist last. Reading checks the format version, takes names and metrics from
 * fontinfo.plist, finds the layer's folder, settles the glyph order and loads each glyph in that
 * order. Both directions leave groups and kerning to ufo_extras, whose reader also fills
 * font.info, the base that a later write starts from.
 */
#include "project/ufo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "files/files.hpp"
#include "project/glif.hpp"
#include "project/glyph_names.hpp"
#include "project/plist.hpp"
#include "project/ufo_extras.hpp"
#include "support/utf8.hpp"

namespace kavlo_local::ufo {

namespace fs = std::filesystem;
using font_model::Font;
using font_model::Metrics;
using nlohmann::json;

namespace {

constexpr const char* kCreator = "app.kavlo.local";
constexpr const char* kDefaultLayer = "public.default";
constexpr const char* kDefaultLayerFolder = "glyphs";
constexpr int kUnitsPerEm = 1000;
constexpr int kSpaceAdvance = 250;
constexpr int kGlyphAdvance = 500;

// fontinfo.plist keys of the vertical metrics.
constexpr std::pair<const char*, double Metrics::*> kMetricKeys[] = {
    {"ascender", &Metrics::ascender},
    {"descender", &Metrics::descender},
    {"capHeight", &Metrics::cap_height},
    {"xHeight", &Metrics::x_height},
};

// XML carries neither control characters nor broken UTF-8, so such names cannot be written.
bool storable_name(const std::string& name) {
  // The bytes are tested as unsigned, since with a signed char every byte of a multi-byte UTF-8
  // character would be negative and count as below 0x20.
  return !name.empty() && support::valid_utf8(name) &&
         std::none_of(name.begin(), name.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Whole numbers stay integers in the property lists.
json plist_number(double value) {
  // 1000.0 becomes the integer 1000 and 512.5 stays a double. The bound keeps the cast within
  // int64_t; infinity fails it and NaN fails the comparison with its own truncation, so both stay
  // doubles.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) return static_cast<int64_t>(value);
  return value;
}

// The folder of the layer named `layer`, or of the default layer when none is named.
support::Result<std::string> layer_folder(const fs::path& folder, int format_version,
                                          const std::optional<std::string>& layer) {
  // Layers are looked up in layercontents.plist only from format 3 on. For format 2 the glyph
  // folder is fixed, and asking for a named layer is an error.
  if (format_version < 3 && !layer) return std::string(kDefaultLayerFolder);
  if (format_version < 3)
    return support::fail(folder.string() + ": a UFO 2 has no layer \"" + *layer + "\"");
  auto layers = plist::read(folder / "layercontents.plist");
  if (!layers) return layers.failure();
  if (!layers->is_array()) return support::fail("layercontents.plist is not an array");
  for (const auto& entry : *layers) {
    // A malformed entry is passed over, so it matters only if the wanted layer is then not found.
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
      continue;
    }
    std::string name = entry[0].get<std::string>(), path = entry[1].get<std::string>();
    // A requested layer is matched by its name, the default one by its folder. An entry
    // ["Regular", "glyphs"] is therefore the default layer although it is not called
    // public.default.
    if (layer ? name == *layer : path == kDefaultLayerFolder) {
      // The result is joined to the UFO folder and must name a folder directly inside it: an empty
      // path would mean the UFO itself, ".." its parent, and a slash some other level.
      if (path.empty() || path.find('/') != std::string::npos || path == "..") {
        return support::fail("layercontents.plist has an invalid folder for layer " + name);
      }
      return path;
    }
  }
  if (layer) return support::fail(folder.string() + " has no layer \"" + *layer + "\"");
  return support::fail("layercontents.plist names no default layer folder \"glyphs\"");
}

// A string of a property list read from a user's file: absent is empty, any other type is
// refused with a text naming the file and the key.
support::Result<std::string> text_member(const json& dict, const char* key, const fs::path& file) {
  auto found = dict.find(key);
  if (found == dict.end()) return std::string();
  if (!found->is_string()) return support::fail(file.string() + ": " + key + " is not a string");
  return found->get<std::string>();
}

}  // namespace

bool looks_like_ufo(const fs::path& folder) {
  std::error_code error;
  // The overload with an error code makes a missing or unreadable folder answer false instead of
  // throwing.
  return fs::is_regular_file(folder / "metainfo.plist", error);
}

Font new_font(const NewFont& font) {
  Font full;
  full.family_name = font.family_name;
  full.style_name = font.style_name;
  full.units_per_em = kUnitsPerEm;
  full.glyphs.push_back({".notdef", {}, kGlyphAdvance, {}, {}});
  for (const auto& character : font.characters) {
    int advance = character.codepoint == U' ' ? kSpaceAdvance : kGlyphAdvance;
    full.glyphs.push_back({character.glyph, {character.codepoint}, double(advance), {}, {}});
  }
  return full;
}

support::Status write(const fs::path& folder, const Font& font) {
  std::error_code error;
  // A folder that already exists sets no error here, so only a real failure to create it stops the
  // write.
  fs::create_directory(folder / kDefaultLayerFolder, error);
  if (error) return support::fail(files::error_text(folder / kDefaultLayerFolder, error.value()));

  std::set<std::string> taken;
  // A json object sorts its keys, so `contents` loses the order of the glyphs. `order` records it
  // separately and ends up as public.glyphOrder, which read() follows.
  json contents = json::object();
  json order = json::array();
  for (const auto& glyph : font.glyphs) {
    if (!storable_name(glyph.name)) {
      // `order` holds the glyphs already written, so its size plus one is the position of the
      // refused glyph counted from 1. The name itself is not put in the message because it may not
      // be printable.
      return support::fail("glyph " + std::to_string(order.size() + 1) +
                           " has a name that a UFO cannot store");
    }
    if (contents.contains(glyph.name)) return support::fail("two glyphs are named " + glyph.name);
    std::string file = glyph_names::file_name(glyph.name, taken);
    contents[glyph.name] = file;
    order.push_back(glyph.name);
    if (auto written = files::write(folder / kDefaultLayerFolder / file, glif::write(glyph));
        !written) {
      return written;
    }
  }

  // Starting from the font's whole info keeps the keys that have no field of their own in the
  // model. The fields are laid over it afterwards, so an edited name or metric wins over the value
  // once read from disk.
  json info = font.info;
  info["familyName"] = font.family_name;
  info["styleName"] = font.style_name;
  info["unitsPerEm"] = plist_number(font.units_per_em);
  for (const auto& [key, field] : kMetricKeys) info[key] = plist_number(font.metrics.*field);
  // The layer list spells out json::array because nlohmann turns a braced list of pairs that begin
  // with a string into an object, which is what the other entries rely on.
  const std::pair<const char*, json> plists[] = {
      {"metainfo.plist", {{"creator", kCreator}, {"formatVersion", 3}}},
      {"fontinfo.plist", info},
      {"layercontents.plist", json::array({json::array({kDefaultLayer, kDefaultLayerFolder})})},
      {"lib.plist", {{"public.glyphOrder", order}}},
  };
  for (const auto& [name, value] : plists) {
    if (auto written = files::write(folder / name, plist::write(value)); !written) return written;
  }
  if (auto written = ufo_extras::write(folder, font); !written) return written;
  return files::write(folder / kDefaultLayerFolder / "contents.plist", plist::write(contents));
}

support::Result<Font> read(const fs::path& folder, const std::optional<std::string>& layer) {
  Font font;
  auto meta = plist::read(folder / "metainfo.plist");
  if (!meta) return meta.failure();
  // The object test must come first, as indexing a string, number or array by key throws. A
  // missing key reads as null through the non-const operator, so it fails the integer test too.
  if (!meta->is_object() || !(*meta)["formatVersion"].is_number_integer()) {
    return support::fail(folder.string() + ": metainfo.plist has no format version");
  }
  int format_version = (*meta)["formatVersion"].get<int>();
  if (format_version < 2 || format_version > 3) {
    return support::fail(folder.string() + ": UFO format " + std::to_string(format_version) +
                         " is not supported");
  }

  std::error_code error;
  // fontinfo.plist is optional, and one that is not a dict is ignored. One that exists but cannot
  // be parsed fails the read.
  if (fs::exists(folder / "fontinfo.plist", error)) {
    auto info = plist::read(folder / "fontinfo.plist");
    if (!info) return info.failure();
    if (info->is_object()) {
      for (auto [key, field] : {std::pair{"familyName", &Font::family_name},
                                std::pair{"styleName", &Font::style_name}}) {
        // Names and numbers are treated differently: an absent name becomes an empty string and
        // one of another type fails the read, while a metric that is absent or not a number leaves
        // the model's initial value.
        auto name = text_member(*info, key, folder / "fontinfo.plist");
        if (!name) return name.failure();
        font.*field = std::move(*name);
      }
      if ((*info)["unitsPerEm"].is_number())
        font.units_per_em = (*info)["unitsPerEm"].get<double>();
      for (const auto& [key, field] : kMetricKeys) {
        if ((*info)[key].is_number()) font.metrics.*field = (*info)[key].get<double>();
      }
    }
  }

  // Only the glyph folder depends on `layer`; everything else is read from the top of the UFO.
  auto glyph_layer = layer_folder(folder, format_version, layer);
  if (!glyph_layer) return glyph_layer.failure();
  fs::path glyphs_folder = folder / *glyph_layer;
  auto contents = plist::read(glyphs_folder / "contents.plist");
  if (!contents) return contents.failure();
  if (!contents->is_object()) return support::fail("contents.plist is not a dict");

  std::vector<std::string> order;
  std::set<std::string> listed;
  if (fs::exists(folder / "lib.plist", error)) {
    auto lib = plist::read(folder / "lib.plist");
    if (!lib) return lib.failure();
    if (lib->is_object() && (*lib)["public.glyphOrder"].is_array()) {
      for (const auto& name : (*lib)["public.glyphOrder"]) {
        // public.glyphOrder may list glyphs that this layer lacks, or list one twice. Only the
        // first mention of a glyph in contents.plist counts: with the order A, X, B, A and
        // contents A, B, C the result is A, B, and the next loop adds C.
        if (name.is_string() && contents->contains(name.get<std::string>()) &&
            listed.insert(name.get<std::string>()).second) {
          order.push_back(name.get<std::string>());
        }
      }
    }
  }
  // Glyphs missing from the order must still be loaded, so they follow in the sorted key order of
  // contents.plist.
  for (const auto& [name, file] : contents->items()) {
    if (!listed.count(name)) order.push_back(name);
  }

  for (const auto& name : order) {
    const json& file = (*contents)[name];
    // The file must lie directly in the layer's folder, so a name with a slash is refused.
    if (!file.is_string() || file.get<std::string>().find('/') != std::string::npos) {
      return support::fail("contents.plist has an invalid file for glyph " + name);
    }
    auto glyph = glif::read(glyphs_folder / file.get<std::string>());
    if (!glyph) return glyph.failure();
    // The key in contents.plist decides the name, even if the .glif states another. This keeps
    // names unique within the font, as the keys are.
    glyph->name = name;
    font.glyphs.push_back(std::move(*glyph));
  }
  if (auto extras = ufo_extras::read(folder, font); !extras) return extras.failure();
  return font;
}

}  // namespace kavlo_local::ufo

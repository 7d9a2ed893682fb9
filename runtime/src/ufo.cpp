/*
 * Writes a new UFO 3 package from a character list, and loads a UFO 2 or 3 package into a Font.
 * Writing puts down one .glif per glyph while collecting the file names and the glyph order, then
 * writes the plists from those, with contents.plist last. Reading goes the other way: format
 * version, font info, default layer folder, contents.plist and glyph order, then each glyph file.
 * Both stop at the first failure and return it; a failed write leaves the files already made in
 * place.
 */
#include "ufo.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "files.hpp"
#include "glyph_names.hpp"
#include "plist.hpp"
#include "xml.hpp"

namespace ufo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kCreator = "app.kavlo.local";
constexpr const char* kDefaultLayer = "public.default";
constexpr const char* kDefaultLayerFolder = "glyphs";
// Font units: a space advances a quarter of the em, the other new glyphs half of it.
constexpr int kUnitsPerEm = 1000;
constexpr int kSpaceAdvance = 250;
constexpr int kGlyphAdvance = 500;

// Pads to four digits without cutting longer values: 0x41 gives "0041", 0x1F600 gives "1F600".
std::string hex(char32_t codepoint) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(codepoint));
  return digits;
}

// The name is escaped because it lands inside an XML attribute. Without a code point, as for
// .notdef, the unicode element is left out.
std::string glif(const std::string& name, std::optional<char32_t> codepoint, int advance) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyph name=\"" +
                     xml::escape(name) + "\" format=\"2\">\n  <advance width=\"" +
                     std::to_string(advance) + "\"/>\n";
  if (codepoint) text += "  <unicode hex=\"" + hex(*codepoint) + "\"/>\n";
  text += "</glyph>\n";
  return text;
}

// Takes the name, advance and code points from one .glif; outlines are not read. A root other than
// glyph, or one without a name, fails.
support::Result<Glyph> read_glyph(const fs::path& path) {
  auto document = xml::parse_file(path);
  if (!document) return support::fail(document.error());
  const xmlNode* top = xml::root(*document);
  auto name = xml::attribute(top, "name");
  if (!xml::named(top, "glyph") || !name) return support::fail(path.string() + ": not a glyph");
  Glyph glyph{*name, {}, 0};
  if (const xmlNode* advance = xml::first_child(top, "advance")) {
    std::string width = xml::attribute(advance, "width").value_or("0");
    // A failed parse leaves the value untouched, so a missing or unreadable width gives an advance
    // of 0, not an error.
    std::from_chars(width.data(), width.data() + width.size(), glyph.advance);
  }
  for (const xmlNode* unicode : xml::children(top, "unicode")) {
    std::string value = xml::attribute(unicode, "hex").value_or("");
    unsigned long codepoint = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), codepoint, 16);
    // The whole value has to be hexadecimal: "0041" passes, while "U+0041", "41 " and an empty or
    // missing value fail the glyph.
    if (error != std::errc() || end != value.data() + value.size()) {
      return support::fail(path.string() + ": invalid unicode value " + value);
    }
    glyph.unicodes.push_back(static_cast<char32_t>(codepoint));
  }
  return glyph;
}

// Before format 3 the folder is fixed and no file is read. In format 3 some [name, folder] pair of
// layercontents.plist must have "glyphs" as its folder; malformed entries are skipped.
support::Result<std::string> default_layer_folder(const fs::path& folder, int format_version) {
  if (format_version < 3) return std::string(kDefaultLayerFolder);
  auto layers = plist::read(folder / "layercontents.plist");
  if (!layers) return support::fail(layers.error());
  if (!layers->is_array()) return support::fail("layercontents.plist is not an array");
  for (const auto& layer : *layers) {
    if (layer.is_array() && layer.size() == 2 && layer[1].is_string() &&
        layer[1].get<std::string>() == kDefaultLayerFolder) {
      return std::string(kDefaultLayerFolder);
    }
  }
  return support::fail("layercontents.plist names no default layer folder \"glyphs\"");
}

}  // namespace

// The error code overload makes an unreadable path answer false instead of throwing.
bool looks_like_ufo(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / "metainfo.plist", error);
}

support::Status write_new(const fs::path& folder, const NewFont& font) {
  std::vector<std::pair<std::string, std::optional<char32_t>>> glyphs{{".notdef", std::nullopt}};
  for (const auto& character : font.characters) {
    glyphs.emplace_back(character.glyph, character.codepoint);
  }

  std::error_code error;
  fs::create_directory(folder / kDefaultLayerFolder, error);
  if (error) return support::fail(files::error_text(folder / kDefaultLayerFolder, error.value()));

  std::set<std::string> taken;
  // A json object sorts its keys, so contents cannot carry the glyph order; the separate array
  // keeps it for lib.plist.
  json contents = json::object();
  json order = json::array();
  for (const auto& [name, codepoint] : glyphs) {
    std::string file = glyph_names::file_name(name, taken);
    contents[name] = file;
    order.push_back(name);
    // An empty optional never equals a space, so .notdef gets the ordinary advance.
    int advance = codepoint == U' ' ? kSpaceAdvance : kGlyphAdvance;
    if (auto written =
            files::write(folder / kDefaultLayerFolder / file, glif(name, codepoint, advance));
        !written) {
      return written;
    }
  }

  // The layer list needs explicit arrays: nested braces around two strings would turn into an
  // object with "public.default" as a key, instead of a list of pairs.
  const std::pair<const char*, json> plists[] = {
      {"metainfo.plist", {{"creator", kCreator}, {"formatVersion", 3}}},
      {"fontinfo.plist",
       {{"familyName", font.family_name},
        {"styleName", font.style_name},
        {"unitsPerEm", kUnitsPerEm},
        {"ascender", 750},
        {"descender", -250},
        {"capHeight", 700},
        {"xHeight", 500}}},
      {"layercontents.plist", json::array({json::array({kDefaultLayer, kDefaultLayerFolder})})},
      {"lib.plist", {{"public.glyphOrder", order}}},
  };
  for (const auto& [name, value] : plists) {
    if (auto written = files::write(folder / name, plist::write(value)); !written) return written;
  }
  return files::write(folder / kDefaultLayerFolder / "contents.plist", plist::write(contents));
}

support::Result<Font> read(const fs::path& folder) {
  Font font;
  font.path = folder;
  auto meta = plist::read(folder / "metainfo.plist");
  if (!meta) return support::fail(meta.error());
  // Indexing a missing key adds a null, which fails the integer test, so an absent version and a
  // wrongly typed one give the same error.
  if (!meta->is_object() || !(*meta)["formatVersion"].is_number_integer()) {
    return support::fail(folder.string() + ": metainfo.plist has no format version");
  }
  font.format_version = (*meta)["formatVersion"].get<int>();
  if (font.format_version < 2 || font.format_version > 3) {
    return support::fail(folder.string() + ": UFO format " + std::to_string(font.format_version) +
                         " is not supported");
  }

  std::error_code error;
  // Font info is optional: without the file the names stay empty and the units per em 0. A file
  // that exists but cannot be read is still an error.
  if (fs::exists(folder / "fontinfo.plist", error)) {
    auto info = plist::read(folder / "fontinfo.plist");
    if (!info) return support::fail(info.error());
    if (info->is_object()) {
      font.family_name = info->value("familyName", "");
      font.style_name = info->value("styleName", "");
      if ((*info)["unitsPerEm"].is_number())
        font.units_per_em = (*info)["unitsPerEm"].get<double>();
    }
  }

  auto layer = default_layer_folder(folder, font.format_version);
  if (!layer) return support::fail(layer.error());
  fs::path glyphs_folder = folder / *layer;
  auto contents = plist::read(glyphs_folder / "contents.plist");
  if (!contents) return support::fail(contents.error());
  if (!contents->is_object()) return support::fail("contents.plist is not a dict");

  std::vector<std::string> order;
  std::set<std::string> listed;
  if (fs::exists(folder / "lib.plist", error)) {
    auto lib = plist::read(folder / "lib.plist");
    if (!lib) return support::fail(lib.error());
    if (lib->is_object() && (*lib)["public.glyphOrder"].is_array()) {
      for (const auto& name : (*lib)["public.glyphOrder"]) {
        // Names that contents.plist lacks are dropped and repeats count once. With glyphs A, B and
        // C, an order of B, X, A, B keeps B, A.
        if (name.is_string() && contents->contains(name.get<std::string>()) &&
            listed.insert(name.get<std::string>()).second) {
          order.push_back(name.get<std::string>());
        }
      }
    }
  }
  // Glyphs the order does not mention follow in the sorted key order of contents, so C comes last
  // in that example and no glyph is lost.
  for (const auto& [name, file] : contents->items()) {
    if (!listed.count(name)) order.push_back(name);
  }

  for (const auto& name : order) {
    const json& file = (*contents)[name];
    // A slash is refused so that an entry such as "../a.glif" cannot lead out of the layer folder.
    if (!file.is_string() || file.get<std::string>().find('/') != std::string::npos) {
      return support::fail("contents.plist has an invalid file for glyph " + name);
    }
    auto glyph = read_glyph(glyphs_folder / file.get<std::string>());
    if (!glyph) return support::fail(glyph.error());
    // The name in contents.plist wins over the one inside the .glif, keeping the glyph list in
    // step with the order.
    glyph->name = name;
    font.glyphs.push_back(std::move(*glyph));
  }
  return font;
}

}  // namespace ufo

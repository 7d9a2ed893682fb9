/*
 * Turns a font model into the bytes of a font file: glyphs are put in order, their outlines
 * decomposed, a summary made, and the tables written and assembled. The glyph and outline vectors
 * run in parallel, and a position in them is the glyph id that the character map, boxes and layout
 * rely on, so the order must stay fixed once the summary exists. That summary is completed in
 * steps: the outline writer's results and the layout's context length have to be in it before the
 * tables from cmap onwards are written.
 */
#include "font_build/font_build.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "font_build/cff_writer.hpp"
#include "font_build/font_info.hpp"
#include "font_build/font_layout.hpp"
#include "font_build/font_outlines.hpp"
#include "font_build/font_tables.hpp"
#include "font_build/glyf_writer.hpp"
#include "font_build/sfnt_writer.hpp"
#include "font_build/woff_writer.hpp"

namespace kavlo_local::font_build {

namespace {

constexpr std::string_view kNotdef = ".notdef";
// With at most 65535 glyphs the highest id is 65534, so the casts of an index to uint16_t lose
// nothing.
constexpr size_t kMaxGlyphs = 0xFFFF;
constexpr size_t kMaxGlyphPoints = 0xFFFF;
constexpr size_t kMaxGlyphName = 63;
constexpr double kDefaultUnitsPerEm = 1000;
constexpr double kMinUnitsPerEm = 16, kMaxUnitsPerEm = 16384;

// Glyph 0 must be .notdef: an existing one moves to the front, else an empty one is made.
std::vector<font_model::Glyph> glyph_order(const font_model::Font& font, double units_per_em) {
  std::vector<font_model::Glyph> glyphs = font.glyphs;
  auto notdef = std::find_if(glyphs.begin(), glyphs.end(),
                             [](const font_model::Glyph& glyph) { return glyph.name == kNotdef; });
  if (notdef == glyphs.end()) {
    font_model::Glyph empty;
    empty.name = kNotdef;
    empty.advance = std::round(units_per_em / 2);
    glyphs.insert(glyphs.begin(), std::move(empty));
  } else {
    // Moves only .notdef and keeps the order of the others: a, b, .notdef, c becomes .notdef, a,
    // b, c.
    std::rotate(glyphs.begin(), notdef, notdef + 1);
  }
  return glyphs;
}

bool postscript_glyph_name(const std::string& name) {
  // Accepted up front, because the test for a leading period further down would refuse it.
  if (name == kNotdef) return true;
  if (name.empty() || name.size() > kMaxGlyphName) return false;
  if (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_'; });
}

// Names fonts can store: valid ones are kept (the first of duplicates), the others become
// "glyph<index>", made unique where that is taken already.
std::vector<std::string> glyph_names(const std::vector<font_model::Glyph>& glyphs) {
  std::set<std::string> taken;
  std::vector<bool> keep(glyphs.size());
  // Valid names are all claimed in a first pass, before any replacement is made, so a generated
  // name cannot take one that a later glyph really has. If glyph 2 is called `a-b`, it becomes
  // `glyph2`, or `glyph2_1` when another glyph already owns `glyph2`.
  for (size_t i = 0; i < glyphs.size(); ++i) {
    bool notdef_elsewhere = i > 0 && glyphs[i].name == kNotdef;
    keep[i] = postscript_glyph_name(glyphs[i].name) && !notdef_elsewhere &&
              taken.insert(glyphs[i].name).second;
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (keep[i]) {
      names.push_back(glyphs[i].name);
      continue;
    }
    std::string name = "glyph" + std::to_string(i);
    for (int suffix = 1; taken.count(name); ++suffix) {
      name = "glyph" + std::to_string(i) + "_" + std::to_string(suffix);
    }
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

// Surrogates are not characters, and U+FFFF is kept out because the format 4 subtable closes with
// a segment of its own for that code.
bool mappable(char32_t code) {
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return !surrogate && code != 0xFFFF && code <= 0x10FFFF;
}

font_tables::FontSummary summary(const font_model::Font& font,
                                 const std::vector<font_model::Glyph>& glyphs,
                                 double units_per_em) {
  font_tables::FontSummary summary;
  summary.units_per_em = static_cast<uint16_t>(units_per_em);
  summary.info = font_info::resolve(font, units_per_em);
  std::vector<std::string> names = glyph_names(glyphs);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    font_tables::GlyphSummary glyph;
    glyph.name = names[i];
    // Clamped before the cast, since converting a double outside the range of uint16_t is
    // undefined: an advance of -20 is stored as 0, and one of 70000 as 65535.
    glyph.advance =
        static_cast<uint16_t>(std::clamp<double>(std::round(glyphs[i].advance), 0, 0xFFFF));
    summary.glyphs.push_back(std::move(glyph));
    for (char32_t code : glyphs[i].unicodes) {
      // When two glyphs claim the same code point, emplace keeps the first, so the lower glyph id
      // wins.
      if (mappable(code)) summary.cmap.emplace(code, static_cast<uint16_t>(i));
    }
  }
  return summary;
}

// Glyphs the designer keeps out of compiled fonts go, once their outlines are drawn into the
// glyphs that use them as components; glyph 0 stays, as every font needs one.
void leave_out(const std::vector<std::string>& skipped, std::vector<font_model::Glyph>& glyphs,
               std::vector<font_outlines::Outline>& outlines) {
  if (skipped.empty()) return;
  std::set<std::string> names(skipped.begin(), skipped.end());
  size_t kept = 1;
  for (size_t i = 1; i < glyphs.size(); ++i) {
    if (names.count(glyphs[i].name)) continue;
    glyphs[kept] = std::move(glyphs[i]);
    outlines[kept] = std::move(outlines[i]);
    ++kept;
  }
  glyphs.resize(kept);
  outlines.resize(kept);
}

// Boxes are indexed by glyph id and may not outnumber the summary's glyphs. A glyph without a box
// is marked empty, and its box field is left as it was.
void set_boxes(font_tables::FontSummary& font,
               const std::vector<std::optional<font_tables::Box>>& boxes) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    font.glyphs[i].empty = !boxes[i];
    if (boxes[i]) font.glyphs[i].box = *boxes[i];
  }
}

}  // namespace

std::optional<Format> parse_format(std::string_view text) {
  if (text == "otf") return Format::kOtf;
  if (text == "ttf") return Format::kTtf;
  if (text == "woff") return Format::kWoff;
  if (text == "woff2") return Format::kWoff2;
  return {};
}

support::Result<std::string> compile(const font_model::Font& font, Format format) {
  // Zero, negative or NaN values fall back to 1000. Rounding comes before the range check, so 15.6
  // counts as 16 and passes, and the later cast to uint16_t is exact.
  double units_per_em = font.units_per_em > 0 ? std::round(font.units_per_em) : kDefaultUnitsPerEm;
  if (units_per_em < kMinUnitsPerEm || units_per_em > kMaxUnitsPerEm) {
    return support::fail("A font's units per em must lie between 16 and 16384.");
  }
  std::vector<font_model::Glyph> glyphs = glyph_order(font, units_per_em);
  // Counted after .notdef may have been added, so 65535 glyphs without one are refused as 65536.
  // Glyphs on the skip list still count here.
  if (glyphs.size() > kMaxGlyphs) {
    return support::fail("The font has " + std::to_string(glyphs.size()) +
                         " glyphs; a font file holds at most 65535.");
  }
  auto outlines = font_outlines::decompose(glyphs, kMaxGlyphPoints);
  if (!outlines) return outlines.failure();
  leave_out(font.skip_export, glyphs, *outlines);
  font_tables::FontSummary info = summary(font, glyphs, units_per_em);

  std::vector<sfnt_writer::Table> tables;
  uint32_t flavor = sfnt_writer::kTrueTypeFlavor;
  if (format == Format::kOtf) {
    info.outlines = font_tables::Outlines::kCff;
    // The CFF writer takes the summary as input, so names and advances must be filled in by now;
    // the boxes only come back with its result.
    auto cff = cff_writer::build(*outlines, info);
    if (!cff) return cff.failure();
    set_boxes(info, cff->boxes);
    tables.push_back({"CFF ", std::move(cff->data)});
    flavor = sfnt_writer::kCffFlavor;
  } else {
    auto glyf = glyf_writer::build(*outlines);
    if (!glyf) return glyf.failure();
    set_boxes(info, glyf->boxes);
    info.max_points = glyf->max_points;
    info.max_contours = glyf->max_contours;
    info.long_loca = glyf->long_loca;
    tables.push_back({"glyf", std::move(glyf->glyf)});
    tables.push_back({"loca", std::move(glyf->loca)});
  }
  // Keyed by the model's own names, not by the replacements in the summary, so a glyph whose name
  // the font file cannot store is still found under its source name. Among duplicates the first
  // glyph is the one found.
  std::map<std::string, uint16_t> glyph_ids;
  for (size_t i = 0; i < glyphs.size(); ++i) glyph_ids.emplace(glyphs[i].name, uint16_t(i));
  auto layout = font_layout::build(font, glyphs, glyph_ids);
  if (!layout) return layout.failure();
  info.max_context = layout->max_context;
  for (auto [tag, table] : {std::pair{"GDEF", &layout->gdef}, std::pair{"GPOS", &layout->gpos},
                            std::pair{"GSUB", &layout->gsub}}) {
    // A layout table that was not produced is left out of the file altogether.
    if (*table) tables.push_back({tag, std::move(**table)});
  }
  auto cmap = font_tables::cmap(info);
  if (!cmap) return cmap.failure();
  tables.push_back({"cmap", std::move(*cmap)});
  tables.push_back({"head", font_tables::head(info)});
  tables.push_back({"hhea", font_tables::hhea(info)});
  tables.push_back({"hmtx", font_tables::hmtx(info)});
  tables.push_back({"maxp", font_tables::maxp(info)});
  tables.push_back({"name", font_tables::name(info)});
  tables.push_back({"OS/2", font_tables::os2(info)});
  tables.push_back({"post", font_tables::post(info)});

  // The WOFF branches use only the length of this string; the wrappers are given the separate
  // tables.
  std::string sfnt = sfnt_writer::assemble(flavor, tables);
  if (format == Format::kWoff) return woff_writer::woff(flavor, tables, sfnt.size());
  if (format == Format::kWoff2) return woff_writer::woff2(flavor, tables, sfnt.size());
  return sfnt;
}

}  // namespace kavlo_local::font_build

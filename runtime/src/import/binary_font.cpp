#include "import/binary_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_FONT_FORMATS_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "import/font_kerning.hpp"
#include "project/glif.hpp"

namespace kavlo_local::binary_font {

namespace fs = std::filesystem;

namespace {

constexpr double kFixedOne = 65536.0;  // FreeType's 16.16 fixed-point unit
constexpr double kSubpixels = 64.0;    // FreeType's 26.6 pixel unit
constexpr int kIndexAxisLimit = 1000;  // fonts in a collection that the import takes

// FT_Done_FreeType also destroys the faces still open in the library, so a Face must be released
// before its Library. The functions below get this by declaring the library first.
struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDone>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDone>;

std::string unreadable(const fs::path& source) { return source.string() + ": not a readable font"; }

support::Result<Library> open_library() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return support::fail("FreeType could not start");
  return Library(library);
}

support::Result<Face> open_face(FT_Library library, const fs::path& source, FT_Long index) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, source.c_str(), index, &face) != 0) {
    return support::fail(unreadable(source));
  }
  // Owned before the checks, so that a refused face is still released on return.
  Face owned(face);
  if (!FT_IS_SCALABLE(face) || face->num_glyphs <= 0 || face->units_per_EM == 0) {
    return support::fail(source.string() + ": the font has no outlines");
  }
  return owned;
}

// How one load of the glyphs reads them: unscaled font units with composites kept, or, for an
// instance of a variable font, scaled to one pixel per unit so that variations apply.
struct Loading {
  bool keep_components = true;

  // FT_LOAD_NO_RECURSE leaves a composite as a list of subglyphs instead of merging their
  // outlines. The scaled variant turns hinting off, which would otherwise move points to the pixel
  // grid.
  FT_Int32 flags() const {
    return keep_components ? FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE
                           : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;
  }
  // Factor from FreeType's outline coordinates to font units: in a scaled load 64 stands for one
  // pixel and thus one unit, while an unscaled load already gives units.
  double unit() const { return keep_components ? 1.0 : 1.0 / kSubpixels; }
};

// One closed FreeType contour as UFO points, reversed when `reverse` says so; an on-curve
// point's type names the segment that ends there, taken from the kind of control points before
// it.
font_model::Contour contour_of(const FT_Outline& outline, int first, int last, double unit,
                               bool reverse) {
  // Point indices in the order they will be written. For points 4 to 7 a reversed contour runs 4,
  // 7, 6, 5.
  std::vector<int> order;
  for (int i = first; i <= last; ++i) order.push_back(i);
  if (reverse) std::reverse(order.begin() + 1, order.end());  // the start point stays first

  font_model::Contour contour;
  size_t count = order.size();
  for (size_t i = 0; i < count; ++i) {
    int at = order[i];
    font_model::Point point{outline.points[at].x * unit, outline.points[at].y * unit,
                            font_model::PointType::kOffCurve, false};
    if (FT_CURVE_TAG(outline.tags[at]) == FT_CURVE_TAG_ON) {
      // The neighbour is looked up in the new order, so segment types stay right after a reversal.
      // The modulo makes the first point look at the last one, which closes the contour.
      int before = order[(i + count - 1) % count];
      switch (FT_CURVE_TAG(outline.tags[before])) {
        case FT_CURVE_TAG_ON:
          point.type = font_model::PointType::kLine;
          break;
        case FT_CURVE_TAG_CONIC:
          point.type = font_model::PointType::kQCurve;
          break;
        // What remains is a cubic control point.
        default:
          point.type = font_model::PointType::kCurve;
      }
    }
    contour.points.push_back(point);
  }
  return contour;
}

// TrueType draws outer contours clockwise, and CFF, CFF2 and Type 1 counter-clockwise as UFOs
// do. The convention follows from the outline format alone: FreeType's reverse-fill flag is
// not set for CFF outlines loaded as they are here, so it cannot tell.
bool clockwise_outlines(FT_Face face) {
  const char* format = FT_Get_Font_Format(face);
  return format && std::string_view(format) == "TrueType";
}

std::vector<font_model::Contour> contours_of(const FT_Outline& outline, double unit, bool reverse) {
  std::vector<font_model::Contour> contours;
  int first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    int last = outline.contours[c];
    if (last < first || last >= outline.n_points) break;
    // Single points are hinting anchors, not shapes.
    if (last > first) contours.push_back(contour_of(outline, first, last, unit, reverse));
    first = last + 1;
  }
  return contours;
}

// The components of a composite glyph, or nothing when one is placed by matching points, which
// a UFO component cannot say (the glyph is then read as plain contours).
std::optional<std::vector<font_model::Component>> components_of(
    FT_GlyphSlot slot, const std::vector<std::string>& names) {
  std::vector<font_model::Component> components;
  for (FT_UInt i = 0; i < slot->num_subglyphs; ++i) {
    FT_Int index = 0, x = 0, y = 0;
    FT_UInt flags = 0;
    FT_Matrix matrix{};
    // The index is checked against `names` because it is used as a subscript below. One unusable
    // subglyph gives up the whole list, since a partial composite would draw the wrong shape.
    if (FT_Get_SubGlyph_Info(slot, i, &index, &flags, &x, &y, &matrix) != 0 ||
        !(flags & FT_SUBGLYPH_FLAG_ARGS_ARE_XY_VALUES) || index < 0 ||
        static_cast<size_t>(index) >= names.size()) {
      return std::nullopt;
    }
    // FreeType's matrix maps x' = xx·x + xy·y; a UFO transformation's xyScale is the y part of x.
    components.push_back({names[index], matrix.xx / kFixedOne, matrix.yx / kFixedOne,
                          matrix.xy / kFixedOne, matrix.yy / kFixedOne, double(x), double(y)});
  }
  return components;
}

// U+0041 becomes "uni0041" and U+1F600 becomes "u1F600".
std::string codepoint_name(char32_t codepoint) {
  char name[16];
  std::snprintf(name, sizeof name, codepoint > 0xFFFF ? "u%05X" : "uni%04X",
                static_cast<unsigned>(codepoint));
  return name;
}

// Font files may carry any bytes as glyph names; only printable ASCII ones are taken over.
bool printable_ascii(std::string_view name) {
  // An empty name passes this test, and glyph_names catches it separately.
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

// Glyph names from the font where it has usable ones, else from the first character mapped to
// the glyph, else from the glyph's index; every name is unique and glyph 0 is .notdef.
std::vector<std::string> glyph_names(FT_Face face,
                                     const std::map<FT_UInt, std::vector<char32_t>>& mapped) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (FT_Long index = 0; index < face->num_glyphs; ++index) {
    std::string name;
    char buffer[128] = {};
    if (index == 0) {
      name = ".notdef";
    } else if (FT_HAS_GLYPH_NAMES(face) &&
               FT_Get_Glyph_Name(face, FT_UInt(index), buffer, sizeof buffer) == 0 &&
               printable_ascii(buffer)) {
      name = buffer;
    }
    // A later glyph that claims the name .notdef is renamed too, which keeps that name for glyph
    // 0.
    if (name.empty() || (index > 0 && name == ".notdef")) {
      auto found = mapped.find(FT_UInt(index));
      // front() is valid because character_map creates an entry only when it adds a character to
      // it.
      name = found != mapped.end() ? codepoint_name(found->second.front())
                                   : "glyph" + std::to_string(index);
    }
    std::string unique = name;
    // A second glyph called "A" becomes "A.1", a third "A.2". Numbers already taken by the font's
    // own names are skipped, because each candidate goes through the same set.
    for (int n = 1; !taken.insert(unique).second; ++n) unique = name + "." + std::to_string(n);
    names.push_back(unique);
  }
  return names;
}

// Collects all characters of each glyph, since several codes may share one. A font without a
// Unicode character map gives an empty result, so its characters are lost but its glyphs can still
// be read and named.
std::map<FT_UInt, std::vector<char32_t>> character_map(FT_Face face) {
  std::map<FT_UInt, std::vector<char32_t>> mapped;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return mapped;
  FT_UInt index = 0;
  // FreeType reports the end of the map through a glyph index of 0, not through the code.
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0;
       code = FT_Get_Next_Char(face, code, &index)) {
    if (code <= 0x10FFFF) mapped[index].push_back(static_cast<char32_t>(code));
  }
  return mapped;
}

// The highest point of the glyph that the character maps to, if it has contours.
std::optional<double> top_of(const font_model::Font& font, char32_t character) {
  for (const auto& glyph : font.glyphs) {
    // The first glyph that carries the character decides, even when it has no contours; a glyph
    // kept as components therefore gives no height.
    if (std::find(glyph.unicodes.begin(), glyph.unicodes.end(), character) == glyph.unicodes.end())
      continue;
    std::optional<double> top;
    for (const auto& contour : glyph.contours) {
      // The first point seeds the maximum, so a glyph lying wholly below the baseline gets its
      // true negative top. Control points count as well as on-curve ones.
      for (const auto& point : contour.points) top = std::max(top.value_or(point.y), point.y);
    }
    return top;
  }
  return std::nullopt;
}

// Ascender and descender from the font's header; cap and x height from its OS/2 table, or,
// when that table is too old to carry them, from the tops of H and x.
font_model::Metrics metrics_of(FT_Face face, const font_model::Font& font) {
  // With neither table values nor measurable glyphs, a 1000-unit em gets a cap height of 700 and
  // an x height of 500.
  double em = face->units_per_EM;
  font_model::Metrics metrics{double(face->ascender), double(face->descender),
                              top_of(font, U'H').value_or(std::round(0.7 * em)),
                              top_of(font, U'x').value_or(std::round(0.5 * em))};
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Version 0xFFFF is how FreeType marks a missing OS/2 table. Cap and x height exist from version
  // 2 on, and a value of zero or less keeps the measured height.
  if (os2 && os2->version != 0xFFFF && os2->version >= 2) {
    if (os2->sCapHeight > 0) metrics.cap_height = os2->sCapHeight;
    if (os2->sxHeight > 0) metrics.x_height = os2->sxHeight;
  }
  return metrics;
}

// The bytes of one of the font's tables, empty when it has none.
std::string table_bytes(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return {};
  std::string bytes(length, '\0');
  if (FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) != 0)
    return {};
  return bytes;
}

// The fontinfo keys whose table fields a compiled font carries, so that exporting the imported
// font gives back its line spacing, slant, weight and width.
nlohmann::json info_of(FT_Face face) {
  nlohmann::json info = nlohmann::json::object();
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
    info["italicAngle"] = post->italicAngle / kFixedOne;
  }
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    info["openTypeHheaAscender"] = hhea->Ascender;
    info["openTypeHheaDescender"] = hhea->Descender;
    info["openTypeHheaLineGap"] = hhea->Line_Gap;
  }
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF) {
    info["openTypeOS2WeightClass"] = os2->usWeightClass;
    info["openTypeOS2WidthClass"] = os2->usWidthClass;
    info["openTypeOS2TypoAscender"] = os2->sTypoAscender;
    info["openTypeOS2TypoDescender"] = os2->sTypoDescender;
    info["openTypeOS2TypoLineGap"] = os2->sTypoLineGap;
    info["openTypeOS2WinAscent"] = os2->usWinAscent;
    info["openTypeOS2WinDescent"] = os2->usWinDescent;
  }
  return info;
}

std::string text_or(const char* text, const std::string& fallback) {
  return text && *text ? std::string(text) : fallback;
}

// Every glyph of the face as it is now set (the default instance or the one chosen).
support::Result<font_model::Font> font_of(FT_Face face, const fs::path& source, Loading loading) {
  font_model::Font font;
  font.family_name = text_or(face->family_name, source.stem().string());
  font.style_name = text_or(face->style_name, "Regular");
  font.units_per_em = face->units_per_EM;
  if (!loading.keep_components &&
      FT_Set_Char_Size(face, 0, FT_F26Dot6(face->units_per_EM) * 64, 72, 72) != 0) {
    return support::fail(unreadable(source));
  }
  auto mapped = character_map(face);
  auto names = glyph_names(face, mapped);
  bool reverse = clockwise_outlines(face);
  FT_Int32 advance_flags = loading.keep_components ? FT_LOAD_NO_SCALE : loading.flags();
  double advance_unit = loading.keep_components ? 1.0 : 1.0 / kFixedOne;

  for (FT_Long index = 0; index < face->num_glyphs; ++index) {
    FT_UInt glyph_index = FT_UInt(index);
    font_model::Glyph glyph;
    glyph.name = names[index];
    if (auto found = mapped.find(glyph_index); found != mapped.end())
      glyph.unicodes = found->second;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, glyph_index, advance_flags, &advance) != 0 ||
        FT_Load_Glyph(face, glyph_index, loading.flags()) != 0) {
      return support::fail(source.string() + ": glyph " + glyph.name + " could not be read");
    }
    glyph.advance = advance * advance_unit;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_COMPOSITE) {
      auto components = components_of(slot, names);
      if (!components && FT_Load_Glyph(face, glyph_index, FT_LOAD_NO_SCALE) != 0) {
        return support::fail(source.string() + ": glyph " + glyph.name + " could not be read");
      }
      if (components) glyph.components = std::move(*components);
    }
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      glyph.contours = contours_of(slot->outline, loading.unit(), reverse);
    }
    font.glyphs.push_back(std::move(glyph));
  }
  font.metrics = metrics_of(face, font);
  font.info = info_of(face);
  font_kerning::read(table_bytes(face, TTAG_GPOS), table_bytes(face, TTAG_kern), names, font);
  return font;
}

support::Result<Family> variable_family(FT_Library library, FT_Face face, const fs::path& source) {
  FT_MM_Var* variation = nullptr;
  if (FT_Get_MM_Var(face, &variation) != 0) return support::fail(unreadable(source));
  std::unique_ptr<FT_MM_Var, std::function<void(FT_MM_Var*)>> owned(
      variation, [library](FT_MM_Var* done) { FT_Done_MM_Var(library, done); });

  Family family;
  family.family_name = text_or(face->family_name, source.stem().string());
  std::vector<double> defaults;
  for (FT_UInt i = 0; i < variation->num_axis; ++i) {
    const FT_Var_Axis& axis = variation->axis[i];
    char tag[5] = {char(axis.tag >> 24), char(axis.tag >> 16), char(axis.tag >> 8), char(axis.tag),
                   0};
    family.axes.push_back({tag, text_or(axis.name, tag), axis.minimum / kFixedOne,
                           axis.def / kFixedOne, axis.maximum / kFixedOne});
    defaults.push_back(axis.def / kFixedOne);
  }

  std::vector<std::pair<std::vector<double>, std::string>> locations{{defaults, ""}};
  for (size_t i = 0; i < family.axes.size(); ++i) {
    const auto& axis = family.axes[i];
    for (double end : {axis.minimum, axis.maximum}) {
      if (end == axis.default_value) continue;
      auto location = defaults;
      location[i] = end;
      locations.emplace_back(location, axis.name + " " + glif::number_text(end));
    }
  }
  for (const auto& [location, style] : locations) {
    std::vector<FT_Fixed> coordinates;
    for (double value : location) coordinates.push_back(FT_Fixed(value * kFixedOne));
    if (FT_Set_Var_Design_Coordinates(face, FT_UInt(coordinates.size()), coordinates.data()) != 0) {
      return support::fail(unreadable(source));
    }
    auto font = font_of(face, source, Loading{false});
    if (!font) return font.failure();
    if (!style.empty()) font->style_name = style;
    family.masters.push_back({location, std::move(*font)});
  }
  return family;
}

support::Result<Family> collection_family(FT_Library library, FT_Long fonts,
                                          const fs::path& source) {
  if (fonts > kIndexAxisLimit) return support::fail(source.string() + ": too many fonts");
  Family family;
  std::set<double> weights;
  for (FT_Long index = 0; index < fonts; ++index) {
    auto face = open_face(library, source, index);
    if (!face) return face.failure();
    auto font = font_of(face->get(), source, Loading{true});
    if (!font) return font.failure();
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face->get(), FT_SFNT_OS2));
    double weight = os2 && os2->version != 0xFFFF ? os2->usWeightClass : 400;
    weights.insert(weight);
    if (family.family_name.empty()) family.family_name = font->family_name;
    family.masters.push_back({{weight}, std::move(*font)});
  }
  if (weights.size() == family.masters.size()) {
    family.axes.push_back({"wght", "Weight", *weights.begin(), family.masters.front().location[0],
                           *weights.rbegin()});
  } else {
    family.axes.push_back({"INDX", "Index", 0, 0, double(fonts - 1)});
    for (size_t i = 0; i < family.masters.size(); ++i) family.masters[i].location = {double(i)};
  }
  return family;
}

}  // namespace

support::Result<font_model::Font> read(const fs::path& source) {
  auto library = open_library();
  if (!library) return library.failure();
  auto face = open_face(library->get(), source, 0);
  if (!face) return face.failure();
  return font_of(face->get(), source, Loading{true});
}

support::Result<Family> read_family(const fs::path& source) {
  auto library = open_library();
  if (!library) return library.failure();
  auto face = open_face(library->get(), source, 0);
  if (!face) return face.failure();
  if (FT_HAS_MULTIPLE_MASTERS(face->get()))
    return variable_family(library->get(), face->get(), source);
  if (face->get()->num_faces > 1) {
    return collection_family(library->get(), face->get()->num_faces, source);
  }
  return support::fail(source.string() + ": the font holds a single master");
}

}  // namespace kavlo_local::binary_font

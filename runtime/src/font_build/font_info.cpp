/*
 * Turns the loosely typed keys of fontinfo into an Info whose fields are ready for the binary
 * tables. Keys reads each value or reports it absent, and resolve puts a default in place of what
 * is absent. Many defaults come from values resolved a few lines earlier, such as the line gap,
 * the caret slope or the style-map style, so the order of the assignments matters. When the rest
 * is filled in, resolve hands over to set_names, which builds the name records from those results
 * and merges them with the records the font supplies.
 */
#include "font_build/font_info.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <string_view>
#include <tuple>

#include "support/ascii.hpp"

namespace kavlo_local::font_info {

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
constexpr std::string_view kStyleMapStyles[] = {"regular", "italic", "bold", "bold italic"};

// Halves round away from zero, and the clamp comes before the cast so that a large value sticks at
// the limit: 40000 becomes 32767 instead of wrapping to a negative number.
int16_t round16(double value) {
  return static_cast<int16_t>(std::clamp<double>(std::lround(value), -32768, 32767));
}

// Negative input becomes 0 here, which is why resolve takes the absolute value of the descender
// before it gets this far.
uint16_t round_u16(double value) {
  return static_cast<uint16_t>(std::clamp<double>(std::lround(value), 0, 0xFFFF));
}

// Reads fontinfo keys, taking a value of the wrong type as absent.
struct Keys {
  // Held by reference, so a Keys must not outlive the json it was made from.
  const json& info;

  std::optional<double> number(const char* key) const {
    auto found = info.find(key);
    if (found == info.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
  }
  std::optional<std::string> text(const char* key) const {
    auto found = info.find(key);
    if (found == info.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }
  // All or nothing: a single element that is not a number makes the whole list absent, and the
  // caller's default then applies.
  std::optional<std::vector<double>> numbers(const char* key) const {
    auto found = info.find(key);
    if (found == info.end() || !found->is_array()) return std::nullopt;
    std::vector<double> values;
    for (const auto& value : *found) {
      if (!value.is_number()) return std::nullopt;
      values.push_back(value.get<double>());
    }
    return values;
  }
  bool flag(const char* key) const {
    auto found = info.find(key);
    return found != info.end() && found->is_boolean() && found->get<bool>();
  }
  // A list of bit numbers as the bits it sets, from `first` on.
  std::optional<uint32_t> bits(const char* key, int first = 0, int count = 32) const {
    // An absent list gives no value, but an empty list gives 0, and that 0 wins over a caller's
    // default. Bits outside the window are dropped, which also keeps the shift below 32. With
    // `first` at 32, bit number 33 sets bit 1 of the result.
    auto list = numbers(key);
    if (!list) return std::nullopt;
    uint32_t bits = 0;
    for (double bit : *list) {
      if (bit >= first && bit < first + count) bits |= 1u << (int(bit) - first);
    }
    return bits;
  }
};

// The match is exact and in lower case, so names derived from a free-form style go through
// ascii_lower first.
bool style_map_style(const std::string& style) {
  return std::find(std::begin(kStyleMapStyles), std::end(kStyleMapStyles), style) !=
         std::end(kStyleMapStyles);
}

// Gives name id 2 its usual spelling: "bold italic" becomes "Bold Italic".
std::string title_case(const std::string& style) {
  std::string out = style;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || out[i - 1] == ' ') out[i] = static_cast<char>(std::toupper(out[i]));
  }
  return out;
}

// PostScript names keep printable ASCII other than []{}()<>/% (spaces too where allowed).
std::string postscript_text(const std::string& text, bool spaces) {
  // Reading bytes as unsigned puts every byte of a multi-byte UTF-8 character above 127, so such
  // characters vanish whole. Without spaces, "My Font-Bold" becomes "MyFont-Bold".
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ' && spaces) out += ' ';
    if (c > 32 && c < 127 && std::string_view("[](){}<>/%").find(c) == std::string_view::npos)
      out += static_cast<char>(c);
  }
  return out;
}

// versionMajor.versionMinor as "1.005".
std::string version_text(const Keys& keys) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%03d", int(keys.number("versionMajor").value_or(0)),
                int(keys.number("versionMinor").value_or(0)));
  return text;
}

// "YYYY/MM/DD HH:MM:SS" as seconds since 1970.
std::optional<int64_t> date_seconds(const std::string& text) {
  // All six fields must parse; otherwise there is no date and the creation time stays unset.
  std::tm parts{};
  int year = 0, month = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &year, &month, &parts.tm_mday, &parts.tm_hour,
                  &parts.tm_min, &parts.tm_sec) != 6) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, so 2024/03 is stored as 124 and 2. timegm
  // then reads the parts as UTC, which keeps the result independent of the machine's time zone.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  return static_cast<int64_t>(timegm(&parts));
}

// Needs out.vendor and out.postscript_name in their final form, because the unique id is made from
// them.
void set_names(Info& out, const Keys& keys, const font_model::Font& font,
               const std::string& typo_family, const std::string& typo_style,
               const std::string& map_family, const std::string& map_style) {
  std::string version = keys.text("openTypeNameVersion").value_or("Version " + version_text(keys));
  // The unique id takes the bare number while id 5 keeps the prefix: "Version 1.005" yields an id
  // such as "1.005;NONE;MyFont-Regular".
  std::string version_number = version.rfind("Version ", 0) == 0 ? version.substr(8) : version;
  std::string unique = keys.text("openTypeNameUniqueID")
                           .value_or(version_number + ";" + out.vendor + ";" + out.postscript_name);

  std::map<uint16_t, std::string> by_id = {
      {1, map_family},   {2, title_case(map_style)},
      {3, unique},       {4, typo_family + " " + typo_style},
      {5, version},      {6, out.postscript_name},
      {16, typo_family}, {17, typo_style},
  };
  const std::pair<uint16_t, const char*> optional_names[] = {
      {0, "copyright"},
      {7, "trademark"},
      {8, "openTypeNameManufacturer"},
      {9, "openTypeNameDesigner"},
      {10, "openTypeNameDescription"},
      {11, "openTypeNameManufacturerURL"},
      {12, "openTypeNameDesignerURL"},
      {13, "openTypeNameLicense"},
      {14, "openTypeNameLicenseURL"},
      {18, "openTypeNameCompatibleFullName"},
      {19, "openTypeNameSampleText"},
      {21, "openTypeNameWWSFamilyName"},
      {22, "openTypeNameWWSSubfamilyName"},
  };
  for (const auto& [id, key] : optional_names) {
    if (auto text = keys.text(key)) by_id[id] = *text;
  }
  // Typographic names only where they say more than the style-map ones.
  if (by_id[16] == by_id[1]) by_id.erase(16);
  // Family "Foo" with style "Bold" maps to the same pair, so ids 16 and 17 both go. With style
  // "Light" the style map says "Foo Light" and "Regular", so both stay.
  if (by_id[17] == by_id[2]) by_id.erase(17);

  // The designer's own records come first; built ones fill the ids they leave.
  auto records = font.info.find("openTypeNameRecords");
  if (records != font.info.end() && records->is_array()) {
    for (const auto& record : *records) {
      if (!record.is_object()) continue;
      // Wrapping the record in Keys gives its fields the same type checks as the top-level ones; a
      // record that lacks any of the five is skipped.
      Keys field{record};
      auto platform = field.number("platformID"), encoding = field.number("encodingID"),
           language = field.number("languageID"), id = field.number("nameID");
      auto text = field.text("string");
      // Only the Unicode and Windows platforms spell their names in UTF-16.
      if (!platform || !encoding || !language || !id || !text || (*platform != 0 && *platform != 3))
        continue;
      out.names.push_back(
          {uint16_t(*platform), uint16_t(*encoding), uint16_t(*language), uint16_t(*id), *text});
    }
  }
  for (const auto& [id, text] : by_id) {
    // Only a supplied record for Windows in language 0x409 holds back the built one. The same id
    // in another language or on the Unicode platform leaves the built name in place.
    bool given = std::any_of(out.names.begin(), out.names.end(), [id = id](const NameRecord& r) {
      return r.platform == 3 && r.language == 0x409 && r.id == id;
    });
    if (!text.empty() && !given) out.names.push_back({3, 1, 0x409, id, text});
  }
  // The name table requires its records in this order, and the table writer keeps the order it is
  // given.
  std::sort(out.names.begin(), out.names.end(), [](const NameRecord& a, const NameRecord& b) {
    return std::tie(a.platform, a.encoding, a.language, a.id) <
           std::tie(b.platform, b.encoding, b.language, b.id);
  });
  // std::unique only compares neighbours, so it relies on the sort above using the same four
  // fields.
  out.names.erase(std::unique(out.names.begin(), out.names.end(),
                              [](const NameRecord& a, const NameRecord& b) {
                                return std::tie(a.platform, a.encoding, a.language, a.id) ==
                                       std::tie(b.platform, b.encoding, b.language, b.id);
                              }),
                  out.names.end());
}

}  // namespace

Info resolve(const font_model::Font& font, double units_per_em) {
  Keys keys{font.info};
  Info out;
  const font_model::Metrics& metrics = font.metrics;
  // Empty names are replaced before anything is derived from them, so the names joined below never
  // start from an empty family or style.
  std::string family = font.family_name.empty() ? "Untitled" : font.family_name;
  std::string style = font.style_name.empty() ? "Regular" : font.style_name;

  // Style-map names: given ones, else the style when it is one of the four, else "regular"
  // with the style joined to the family.
  std::string typo_family = keys.text("openTypeNamePreferredFamilyName").value_or(family);
  std::string typo_style = keys.text("openTypeNamePreferredSubfamilyName").value_or(style);
  // An absent or unrecognised style-map style falls back to the typographic one: "Bold" is lowered
  // to "bold" and accepted, while "Light" becomes "regular".
  std::string map_style = keys.text("styleMapStyleName").value_or("");
  if (!style_map_style(map_style)) {
    std::string candidate = support::ascii_lower(typo_style);
    map_style = style_map_style(candidate) ? candidate : "regular";
  }
  std::string map_family = keys.text("styleMapFamilyName").value_or("");
  if (map_family.empty()) {
    // Uses the style as it was given, not the map_style settled above, so that a style reduced to
    // "regular" still shows in the family: "Foo" with "Light" becomes "Foo Light".
    std::string given_style = keys.text("styleMapStyleName").value_or(typo_style);
    map_family = style_map_style(support::ascii_lower(given_style))
                     ? typo_family
                     : typo_family + " " + given_style;
  }
  // Both mac_style in head and the selection bits in OS/2 are set from these two flags, so the
  // tables agree on what is bold and italic.
  bool bold = map_style == "bold" || map_style == "bold italic";
  bool italic = map_style == "italic" || map_style == "bold italic";

  // Parsed back from the text used for the version name, so the head table and the name table
  // state the same number.
  out.font_revision = std::strtod(version_text(keys).c_str(), nullptr);
  if (auto created = keys.text("openTypeHeadCreated")) out.created = date_seconds(*created);
  out.head_flags = static_cast<uint16_t>(keys.bits("openTypeHeadFlags", 0, 16).value_or(0x3));
  out.lowest_ppem = round_u16(keys.number("openTypeHeadLowestRecPPEM").value_or(6));
  out.mac_style = (bold ? 1 : 0) | (italic ? 2 : 0);

  // Vertical metrics: typo from the ascender and descender with a gap that makes the line
  // 1.2 em; hhea and win take the gap into their ascender.
  out.typo_ascender = round16(keys.number("openTypeOS2TypoAscender").value_or(metrics.ascender));
  out.typo_descender = round16(keys.number("openTypeOS2TypoDescender").value_or(metrics.descender));
  // The descender is normally negative, hence the addition. At 1000 units per em with 800 and -200
  // the gap is 1200 - 800 - 200 = 200, and the default hhea ascender becomes 1000. Where ascender
  // and descender already fill more than 1.2 em, the gap is 0.
  double gap = keys.number("openTypeOS2TypoLineGap")
                   .value_or(std::max(
                       std::trunc(units_per_em * 1.2) - metrics.ascender + metrics.descender, 0.0));
  out.typo_line_gap = round16(gap);
  out.hhea_ascender = round16(keys.number("openTypeHheaAscender").value_or(metrics.ascender + gap));
  out.hhea_descender = round16(keys.number("openTypeHheaDescender").value_or(metrics.descender));
  out.hhea_line_gap = round16(keys.number("openTypeHheaLineGap").value_or(0));
  out.win_ascent = round_u16(keys.number("openTypeOS2WinAscent").value_or(metrics.ascender + gap));
  out.win_descent =
      round_u16(keys.number("openTypeOS2WinDescent").value_or(std::fabs(metrics.descender)));
  out.x_height = round16(metrics.x_height);
  out.cap_height = round16(metrics.cap_height);

  // The caret leans with the italic angle: a rise of 1000 (or the one that goes with a given
  // run) and the run that goes with the rise.
  out.italic_angle = keys.number("italicAngle").value_or(0);
  // The angle is counted counter-clockwise, so a font leaning right has a negative one and the
  // sign is turned here. For -12 degrees the slope is about 0.2126, which gives a run of 213 for a
  // rise of 1000.
  double slope = std::tan(-out.italic_angle * kPi / 180);
  auto rise = keys.number("openTypeHheaCaretSlopeRise");
  auto run = keys.number("openTypeHheaCaretSlopeRun");
  // An upright font has a slope of 0, which the division by slope could not take; it keeps the
  // vertical caret of rise 1 and run 0. The rise is settled first because the run is computed from
  // it.
  if (out.italic_angle != 0) {
    if (!rise) rise = run ? std::round(*run / slope) : 1000;
    if (!run) run = std::round(slope * *rise);
  }
  out.caret_rise = round16(rise.value_or(1));
  out.caret_run = round16(run.value_or(0));
  out.caret_offset = round16(keys.number("openTypeHheaCaretOffset").value_or(0));

  out.weight_class = round_u16(keys.number("openTypeOS2WeightClass").value_or(400));
  out.width_class = round_u16(keys.number("openTypeOS2WidthClass").value_or(5));
  out.fs_type = static_cast<uint16_t>(keys.bits("openTypeOS2Type", 0, 16).value_or(1 << 2));
  // Moves sub- and superscripts along the slant. At -12 degrees and 1000 units per em, a
  // superscript raised by 350 shifts right by 74, and a subscript lowered by 75 shifts left by 16.
  // Index 3, the y offset, is therefore filled before index 2.
  auto offset_for = [&](double y) { return out.italic_angle != 0 ? y * slope : 0.0; };
  out.subscript[0] =
      round16(keys.number("openTypeOS2SubscriptXSize").value_or(units_per_em * 0.65));
  out.subscript[1] = round16(keys.number("openTypeOS2SubscriptYSize").value_or(units_per_em * 0.6));
  out.subscript[3] =
      round16(keys.number("openTypeOS2SubscriptYOffset").value_or(units_per_em * 0.075));
  out.subscript[2] =
      round16(keys.number("openTypeOS2SubscriptXOffset").value_or(offset_for(-out.subscript[3])));
  // Falls back to the resolved subscript size, so a font that gives only that size gets it for
  // both.
  out.superscript[0] =
      round16(keys.number("openTypeOS2SuperscriptXSize").value_or(out.subscript[0]));
  out.superscript[1] =
      round16(keys.number("openTypeOS2SuperscriptYSize").value_or(out.subscript[1]));
  out.superscript[3] =
      round16(keys.number("openTypeOS2SuperscriptYOffset").value_or(units_per_em * 0.35));
  out.superscript[2] = round16(
      keys.number("openTypeOS2SuperscriptXOffset").value_or(offset_for(out.superscript[3])));
  out.underline_thickness =
      round16(keys.number("postscriptUnderlineThickness").value_or(units_per_em * 0.05));
  out.underline_position =
      round16(keys.number("postscriptUnderlinePosition").value_or(units_per_em * -0.075));
  out.strikeout_size =
      round16(keys.number("openTypeOS2StrikeoutSize").value_or(out.underline_thickness));
  // An x-height of 0 counts as unknown. At 1000 units per em, an x-height of 500 puts the stroke
  // at 300, and an unknown one puts it at 220.
  out.strikeout_position =
      round16(keys.number("openTypeOS2StrikeoutPosition")
                  .value_or(metrics.x_height ? metrics.x_height * 0.6 : units_per_em * 0.22));
  if (auto family_class = keys.numbers("openTypeOS2FamilyClass");
      family_class && family_class->size() == 2) {
    // The class goes in the high byte and the subclass in the low one: [8, 2] becomes 0x0802. A
    // list of any other length leaves the field at 0.
    out.family_class = static_cast<int16_t>(int((*family_class)[0]) << 8 | int((*family_class)[1]));
  }
  if (auto panose = keys.numbers("openTypeOS2Panose"); panose && panose->size() == 10) {
    for (size_t i = 0; i < 10; ++i) out.panose[i] = static_cast<uint8_t>((*panose)[i]);
  }
  // This test guards the dereferences below: bits has a value whenever numbers does. Each word
  // covers 32 bit numbers, so bit 40 lands in word 1 as bit 8.
  if (keys.numbers("openTypeOS2UnicodeRanges")) {
    out.unicode_ranges = std::array<uint32_t, 4>{};
    for (int word = 0; word < 4; ++word)
      (*out.unicode_ranges)[word] = *keys.bits("openTypeOS2UnicodeRanges", word * 32);
  }
  if (keys.numbers("openTypeOS2CodePageRanges")) {
    out.code_pages = std::array<uint32_t, 2>{*keys.bits("openTypeOS2CodePageRanges", 0),
                                             *keys.bits("openTypeOS2CodePageRanges", 32)};
  }
  if (auto vendor = keys.text("openTypeOS2VendorID")) {
    // The OS/2 table holds exactly four bytes here, so "AB" gains two trailing spaces and longer
    // ids are cut.
    out.vendor = vendor->substr(0, 4);
    out.vendor.resize(4, ' ');
  }
  // Only the bits that say something beyond the style map (7 to 9 and the underscore and
  // outline kinds); regular, bold and italic follow the style-map style.
  out.selection = static_cast<uint16_t>(keys.bits("openTypeOS2Selection", 0, 16).value_or(0) &
                                        ~((1u << 0) | (1u << 5) | (1u << 6)));
  if (italic) out.selection |= 1 << 0;
  if (bold) out.selection |= 1 << 5;
  // Bit 6 stands for regular and must not be set together with italic (bit 0) or bold (bit 5).
  if (!italic && !bold) out.selection |= 1 << 6;

  out.fixed_pitch = keys.flag("postscriptIsFixedPitch");
  out.postscript_name = postscript_text(
      keys.text("postscriptFontName").value_or(typo_family + "-" + typo_style), false);
  // When neither family nor style has a character that PostScript allows, only the joining hyphen
  // is left, and a fixed name takes over.
  if (out.postscript_name.empty() || out.postscript_name == "-")
    out.postscript_name = "Untitled-Regular";
  // The filter has left plain ASCII, so cutting at 63 bytes cannot split a character.
  out.postscript_name = out.postscript_name.substr(0, 63);
  out.weight_name = keys.text("postscriptWeightName");
  if (auto notice = keys.text("trademark")) out.notice = postscript_text(*notice, true);
  if (auto copyright = keys.text("copyright")) out.copyright = postscript_text(*copyright, true);

  // An absent key gives an empty list, so the fields assigned below need no separate check for
  // presence.
  auto rounded = [&](const char* key) {
    std::vector<double> values = keys.numbers(key).value_or(std::vector<double>{});
    for (double& value : values) value = std::round(value);
    return values;
  };
  out.blue_values = rounded("postscriptBlueValues");
  out.other_blues = rounded("postscriptOtherBlues");
  out.family_blues = rounded("postscriptFamilyBlues");
  out.family_other_blues = rounded("postscriptFamilyOtherBlues");
  out.stem_snap_h = rounded("postscriptStemSnapH");
  out.stem_snap_v = rounded("postscriptStemSnapV");
  out.blue_fuzz = std::round(keys.number("postscriptBlueFuzz").value_or(0));
  out.blue_shift = std::round(keys.number("postscriptBlueShift").value_or(7));
  out.force_bold = keys.flag("postscriptForceBold");
  if (auto scale = keys.number("postscriptBlueScale")) {
    out.blue_scale = *scale;
  } else {
    // Three quarters over the tallest zone, so overshoots stop being suppressed above it.
    double tallest = 0;
    // Zones are stored as bottom and top pairs; an odd value at the end is ignored. For -10, 0,
    // 500, 510 the tallest zone is 10, so the scale becomes 3 / 40 = 0.075. Without a zone of any
    // height the default in Info stays.
    for (const auto* zones : {&out.blue_values, &out.other_blues}) {
      for (size_t i = 0; i + 1 < zones->size(); i += 2)
        tallest = std::max(tallest, std::fabs((*zones)[i + 1] - (*zones)[i]));
    }
    if (tallest != 0) out.blue_scale = 3 / (4 * tallest);
  }

  out.full_name = keys.text("postscriptFullName").value_or(typo_family + " " + typo_style);
  out.family_name = typo_family;
  // Comes last because it reads the vendor and the PostScript name from `out`.
  set_names(out, keys, font, typo_family, typo_style, map_family, map_style);
  return out;
}

}  // namespace kavlo_local::font_info

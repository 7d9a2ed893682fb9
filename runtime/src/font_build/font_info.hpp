#pragma once

// What a compiled font's fixed-layout tables take from fontinfo.plist: every key that maps to a
// table field, and where a key is absent the value UFO compilers agree on (derived from the
// vertical metrics, the units per em, the style-map names and the italic angle).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/font_model.hpp"

namespace kavlo_local::font_info {

// A name record in the Windows or Unicode platform's UTF-16.
struct NameRecord {
  uint16_t platform = 3, encoding = 1, language = 0x409, id = 0;
  std::string text;
};

struct Info {
  // head
  double font_revision = 0;
  std::optional<int64_t> created;  // seconds since 1970; the compile time when absent
  uint16_t head_flags = 0x0003;
  uint16_t lowest_ppem = 6;
  uint16_t mac_style = 0;
  // hhea
  int16_t hhea_ascender = 0, hhea_descender = 0, hhea_line_gap = 0;
  int16_t caret_rise = 1, caret_run = 0, caret_offset = 0;
  // OS/2
  uint16_t weight_class = 400, width_class = 5, fs_type = 1 << 2, selection = 0;
  int16_t subscript[4] = {}, superscript[4] = {};  // x size, y size, x offset, y offset
  int16_t strikeout_size = 0, strikeout_position = 0, family_class = 0;
  std::array<uint8_t, 10> panose{};
  std::optional<std::array<uint32_t, 4>> unicode_ranges;  // computed from the cmap when absent
  std::optional<std::array<uint32_t, 2>> code_pages;
  std::string vendor = "NONE";
  int16_t typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
  uint16_t win_ascent = 0, win_descent = 0;
  int16_t x_height = 0, cap_height = 0;
  // post and CFF
  double italic_angle = 0;
  int16_t underline_position = 0, underline_thickness = 0;
  bool fixed_pitch = false;
  std::string postscript_name, full_name, family_name;  // CFF's FullName and FamilyName
  std::optional<std::string> weight_name, notice, copyright;
  // CFF's Private DICT: the alignment zones and stems in font units, and the rest as they are.
  std::vector<double> blue_values, other_blues, family_blues, family_other_blues;
  std::vector<double> stem_snap_h, stem_snap_v;
  double blue_fuzz = 0, blue_shift = 7, blue_scale = 0.039625;
  bool force_bold = false;
  // name: the records as written, sorted.
  std::vector<NameRecord> names;
};

// `units_per_em` is the one the font is compiled at (already checked and defaulted).
Info resolve(const font_model::Font& font, double units_per_em);

}  // namespace kavlo_local::font_info

// The fixed-layout tables: head, hhea, maxp, OS/2, post and hmtx.

#include "font_build/font_tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <optional>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::font_tables {

namespace {

using font_bytes::i16;
using font_bytes::u16;
using font_bytes::u32;

// This is 1.0 in 16.16 fixed point, the version that head, hhea and the TrueType form of maxp
// begin with.
constexpr uint32_t kVersion1 = 0x00010000;
// Font dates count from 1904 and Unix time from 1970: 66 years with 17 leap days are 24107 days of
// 86400 seconds.
constexpr int64_t kSecondsFrom1904To1970 = 2082844800;

// Rounds to the nearest integer, then limits it before the cast, since a cast alone would wrap:
// 40000 becomes 32767, not a negative number.
int16_t clamp16(double value) {
  return static_cast<int16_t>(std::clamp<double>(std::lround(value), -32768, 32767));
}

// Converts to 16.16 fixed point: 1.5 becomes 98304 (0x00018000). Callers cast the result to
// unsigned, which keeps the bits of a negative: -12 is written as 0xFFF40000.
int32_t fixed(double value) { return static_cast<int32_t>(std::lround(value * 65536)); }

}  // namespace

void extend(std::optional<Box>& box, int x, int y) {
  // The first point seeds both corners. Starting from a default Box would wrongly take in the
  // origin.
  if (!box) box = Box{x, y, x, y};
  box->x_min = std::min(box->x_min, x);
  box->y_min = std::min(box->y_min, y);
  box->x_max = std::max(box->x_max, x);
  box->y_max = std::max(box->y_max, y);
}

Box font_box(const FontSummary& font) {
  std::optional<Box> box;
  for (const auto& glyph : font.glyphs) {
    // An empty glyph's box is meaningless, and its default zeros would stretch the union to the
    // origin.
    if (glyph.empty) continue;
    extend(box, glyph.box.x_min, glyph.box.y_min);
    extend(box, glyph.box.x_max, glyph.box.y_max);
  }
  return box.value_or(Box{});
}

std::string head(const FontSummary& font) {
  constexpr uint32_t kMagic = 0x5F0F3CF5;
  constexpr int16_t kMixedDirections = 2;
  const font_info::Info& info = font.info;
  Box box = font_box(font);
  int64_t now = static_cast<int64_t>(std::time(nullptr)) + kSecondsFrom1904To1970;
  // Without a creation date the font counts as created now, from the same clock reading as the
  // modification date, so the two are equal.
  int64_t created = info.created ? *info.created + kSecondsFrom1904To1970 : now;
  std::string out;
  u32(out, kVersion1);
  u32(out, static_cast<uint32_t>(fixed(info.font_revision)));
  u32(out, 0);  // checkSumAdjustment, set when the file is assembled
  u32(out, kMagic);
  u16(out, info.head_flags);
  u16(out, font.units_per_em);
  // Dates are 64 bits wide, high half first. The high half stays zero until a date passes early
  // 2040.
  for (int64_t date : {created, now}) {
    u32(out, static_cast<uint32_t>(date >> 32));
    u32(out, static_cast<uint32_t>(date));
  }
  i16(out, box.x_min);
  i16(out, box.y_min);
  i16(out, box.x_max);
  i16(out, box.y_max);
  u16(out, info.mac_style);
  u16(out, info.lowest_ppem);
  i16(out, kMixedDirections);
  // This has to agree with how loca was written: 1 for 32-bit byte offsets, 0 for 16-bit halved
  // ones. A mismatch makes every glyph lookup go astray.
  i16(out, font.long_loca ? 1 : 0);
  i16(out, 0);  // glyphDataFormat
  return out;
}

// The widest advance counts every glyph, but the bearings and the extent come only from glyphs
// with an outline. A glyph of advance 600 and x from 50 to 560 has bearings 50 and 40 and extent
// 560.
std::string hhea(const FontSummary& font) {
  uint16_t advance_max = 0;
  int min_left = 0, min_right = 0, max_extent = 0;
  bool first = true;
  for (const auto& glyph : font.glyphs) {
    advance_max = std::max(advance_max, glyph.advance);
    if (glyph.empty) continue;
    int left = glyph.box.x_min, right = glyph.advance - glyph.box.x_max;
    int extent = glyph.box.x_max;
    // The first outlined glyph replaces the zeros. Otherwise a font whose smallest bearing is 30
    // would report 0.
    min_left = first ? left : std::min(min_left, left);
    min_right = first ? right : std::min(min_right, right);
    max_extent = first ? extent : std::max(max_extent, extent);
    first = false;
  }
  std::string out;
  u32(out, kVersion1);
  i16(out, font.info.hhea_ascender);
  i16(out, font.info.hhea_descender);
  i16(out, font.info.hhea_line_gap);
  u16(out, advance_max);
  // Differences of an advance and a box edge can pass 16 bits: 60000 - 500 = 59500 is stored as
  // 32767.
  i16(out, clamp16(min_left));
  i16(out, clamp16(min_right));
  i16(out, clamp16(max_extent));
  i16(out, font.info.caret_rise);
  i16(out, font.info.caret_run);
  i16(out, font.info.caret_offset);
  for (int reserved = 0; reserved < 4; ++reserved) i16(out, 0);
  i16(out, 0);  // metricDataFormat
  // The number of full advance and bearing records in hmtx, which writes one for every glyph, so
  // the two functions must change together.
  u16(out, font.glyphs.size());
  return out;
}

std::string maxp(const FontSummary& font) {
  std::string out;
  // The CFF form of the table holds nothing but its version and the glyph count.
  if (font.outlines == Outlines::kCff) {
    u32(out, 0x00005000);
    u16(out, font.glyphs.size());
    return out;
  }
  constexpr uint16_t kZones = 2;
  u32(out, kVersion1);
  u16(out, font.glyphs.size());
  u16(out, font.max_points);
  u16(out, font.max_contours);
  u16(out, 0);  // maxCompositePoints: components are decomposed
  u16(out, 0);  // maxCompositeContours
  u16(out, kZones);
  for (int unused = 0; unused < 8; ++unused) u16(out, 0);  // no hinting, no components
  return out;
}

namespace {

// Both ends are inclusive. `bit` counts through all four 32-bit words of the OS/2 field, so it
// runs past 31.
struct UnicodeRange {
  char32_t first, last;
  int bit;
};

// A code point outside these blocks sets no bit. The last entry lets any character beyond the
// 16-bit plane set bit 57.
constexpr UnicodeRange kUnicodeRanges[] = {
    {0x0000, 0x007F, 0},     {0x0080, 0x00FF, 1},  {0x0100, 0x017F, 2},  {0x0180, 0x024F, 3},
    {0x0250, 0x02AF, 4},     {0x02B0, 0x02FF, 5},  {0x0300, 0x036F, 6},  {0x0370, 0x03FF, 7},
    {0x0400, 0x04FF, 9},     {0x0530, 0x058F, 10}, {0x0590, 0x05FF, 11}, {0x0600, 0x06FF, 13},
    {0x0E00, 0x0E7F, 24},    {0x1E00, 0x1EFF, 29}, {0x1F00, 0x1FFF, 30}, {0x2000, 0x206F, 31},
    {0x20A0, 0x20CF, 33},    {0x2100, 0x214F, 35}, {0x2190, 0x21FF, 37}, {0x2200, 0x22FF, 38},
    {0x2500, 0x257F, 44},    {0x25A0, 0x25FF, 45}, {0x3040, 0x309F, 49}, {0x30A0, 0x30FF, 50},
    {0xAC00, 0xD7AF, 56},    {0x4E00, 0x9FFF, 59}, {0xE000, 0xF8FF, 60}, {0xFB00, 0xFB4F, 62},
    {0x10000, 0x10FFFF, 57},
};

}  // namespace

std::string os2(const FontSummary& font) {
  constexpr uint16_t kVersion = 4;
  const font_info::Info& info = font.info;

  double advance_sum = 0;
  int advances = 0;
  for (const auto& glyph : font.glyphs) {
    // Glyphs without an advance stay out of the average: 500, 700 and 0 give 600, not 400.
    if (glyph.advance == 0) continue;
    advance_sum += glyph.advance;
    ++advances;
  }
  std::array<uint32_t, 4> ranges{};
  std::array<uint32_t, 2> code_pages{};
  for (const auto& [code, glyph] : font.cmap) {
    for (const auto& range : kUnicodeRanges) {
      // Bit 33 lands in word 1 as bit 1. The remainder is taken before the shift, because % binds
      // tighter than <<.
      if (code >= range.first && code <= range.last) ranges[range.bit / 32] |= 1u << range.bit % 32;
    }
    // One mapped character in a block is enough to claim its code page; coverage is not checked
    // further.
    if (code >= 0x20 && code <= 0xFF) code_pages[0] |= 1u << 0;    // Latin 1
    if (code >= 0x400 && code <= 0x4FF) code_pages[0] |= 1u << 2;  // Cyrillic
    if (code >= 0x370 && code <= 0x3FF) code_pages[0] |= 1u << 3;  // Greek
  }
  // Values given by the font info replace the computed ones outright; the two are not merged.
  if (info.unicode_ranges) ranges = *info.unicode_ranges;
  if (info.code_pages) code_pages = *info.code_pages;

  std::string out;
  u16(out, kVersion);
  i16(out, clamp16(advances ? advance_sum / advances : 0));
  u16(out, info.weight_class);
  u16(out, info.width_class);
  u16(out, info.fs_type);
  for (const int16_t* script : {info.subscript, info.superscript}) {
    for (int i = 0; i < 4; ++i) i16(out, script[i]);
  }
  i16(out, info.strikeout_size);
  i16(out, info.strikeout_position);
  i16(out, info.family_class);
  for (uint8_t digit : info.panose) font_bytes::u8(out, digit);
  for (uint32_t range : ranges) u32(out, range);
  font_bytes::tag(out, info.vendor.c_str());
  u16(out, info.selection);
  // The map is ordered by code point, so its ends are the lowest and highest characters. Those
  // above 0xFFFF are capped to it, and a font that maps nothing writes 0xFFFF twice.
  u16(out, font.cmap.empty() ? 0xFFFF : std::min<char32_t>(font.cmap.begin()->first, 0xFFFF));
  u16(out, font.cmap.empty() ? 0xFFFF : std::min<char32_t>(font.cmap.rbegin()->first, 0xFFFF));
  i16(out, info.typo_ascender);
  i16(out, info.typo_descender);
  i16(out, info.typo_line_gap);
  u16(out, info.win_ascent);
  u16(out, info.win_descent);
  for (uint32_t pages : code_pages) u32(out, pages);
  i16(out, info.x_height);
  i16(out, info.cap_height);
  u16(out, 0);     // usDefaultChar
  u16(out, 0x20);  // usBreakChar
  u16(out, font.max_context);
  return out;
}

std::string post(const FontSummary& font) {
  // Format 2 names every glyph; index 0 of the standard Macintosh set is .notdef, and custom
  // names take the indices from 258 up, as far as 16 bits reach.
  constexpr uint16_t kFirstCustomName = 258;
  // The limit is 65535 - 258 + 1 = 65278 glyphs, whose last custom index is 258 + 65277 = 65535.
  // Larger fonts, and CFF ones, get format 3, which has no names.
  bool names = font.outlines == Outlines::kTrueType &&
               font.glyphs.size() <= size_t{0xFFFF} - kFirstCustomName + 1;
  std::string out;
  u32(out, names ? 0x00020000 : 0x00030000);
  u32(out, static_cast<uint32_t>(fixed(font.info.italic_angle)));
  i16(out, font.info.underline_position);
  i16(out, font.info.underline_thickness);
  u32(out, font.info.fixed_pitch ? 1 : 0);
  for (int unused = 0; unused < 4; ++unused) u32(out, 0);  // no memory hints
  if (!names) return out;

  u16(out, font.glyphs.size());
  std::string strings;
  uint16_t custom = 0;
  // Indices go to `out` while the names gather in `strings`. The nth custom name is found by index
  // 258 + n, counting from 0, so both must grow in the same order, and .notdef adds no string.
  for (const auto& glyph : font.glyphs) {
    if (glyph.name == ".notdef") {
      u16(out, 0);
      continue;
    }
    u16(out, kFirstCustomName + custom++);
    font_bytes::u8(strings, glyph.name.size());
    strings += glyph.name;
  }
  return out + strings;
}

std::string hmtx(const FontSummary& font) {
  std::string out;
  for (const auto& glyph : font.glyphs) {
    u16(out, glyph.advance);
    // The bearing equals the left edge of the box, the same value hhea takes its minimum from. An
    // empty glyph has no usable box and gets 0.
    i16(out, glyph.empty ? 0 : glyph.box.x_min);
  }
  return out;
}

}  // namespace kavlo_local::font_tables

/*
 * Serialises glyph outlines and font info into one CFF table. build turns each outline into a
 * charstring through CharstringBuilder, collects the glyph names and info texts as custom strings,
 * then joins the sections in a fixed order. The top DICT holds offsets to sections that come after
 * it, so it is encoded twice: once to learn its size and once with the real values. This works
 * only while dict_offset keeps a constant length and the offset sums follow the same order as the
 * final concatenation.
 */
#include "font_build/cff_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::cff_writer {

namespace {

constexpr int kStandardStrings = 391;  // SIDs below this name the predefined strings
constexpr int kMaxSid = 0xFFFF;

// One-byte operators keep their plain value. Two-byte ones carry the escape byte 12 (0x0C) in the
// high byte, which dict_operator writes first.
enum Operator : uint16_t {
  kNotice = 1,
  kFullName = 2,
  kFamilyName = 3,
  kWeight = 4,
  kFontBBox = 5,
  kBlueValues = 6,
  kOtherBlues = 7,
  kFamilyBlues = 8,
  kFamilyOtherBlues = 9,
  kStdHW = 10,
  kStdVW = 11,
  kCharset = 15,
  kCharStrings = 17,
  kPrivate = 18,
  kDefaultWidthX = 20,
  kNominalWidthX = 21,
  // escaped
  kCopyright = 0x0C00,
  kIsFixedPitch = 0x0C01,
  kItalicAngle = 0x0C02,
  kUnderlinePosition = 0x0C03,
  kUnderlineThickness = 0x0C04,
  kFontMatrix = 0x0C07,
  kBlueScale = 0x0C09,
  kBlueShift = 0x0C0A,
  kBlueFuzz = 0x0C0B,
  kStemSnapH = 0x0C0C,
  kStemSnapV = 0x0C0D,
  kForceBold = 0x0C0E,
};

// Charstring operators are a separate number space from the DICT operators above: 5 is a line here
// and the font box there.
enum CharstringOperator : uint8_t {
  kRmoveto = 21,
  kRlineto = 5,
  kRrcurveto = 8,
  kEndchar = 14,
};

// The short forms Type 2 charstrings and DICTs share; the caller handles larger values.
bool small_number(std::string& out, long value) {
  // One byte covers -107 to 107 and two bytes reach 1131 either way. For 1000, 1000 - 108 = 892
  // gives 892 / 256 + 247 = 250 and 892 % 256 = 124; -1000 gives 254 and 124.
  if (value >= -107 && value <= 107) {
    font_bytes::u8(out, value + 139);
  } else if (value >= 108 && value <= 1131) {
    value -= 108;
    font_bytes::u8(out, value / 256 + 247);
    font_bytes::u8(out, value % 256);
  } else if (value >= -1131 && value <= -108) {
    value = -value - 108;
    font_bytes::u8(out, value / 256 + 251);
    font_bytes::u8(out, value % 256);
  } else {
    // Nothing has been written in this case, so the caller can start its own longer form.
    return false;
  }
  return true;
}

void dict_integer(std::string& out, long value) {
  if (small_number(out, value)) return;
  // Prefix 28 introduces a 16-bit value and 29 a 32-bit one. The 32-bit form exists only in DICTs,
  // which is why CharstringBuilder::push has its own fallback.
  if (value >= -32768 && value <= 32767) {
    font_bytes::u8(out, 28);
    font_bytes::i16(out, value);
    return;
  }
  font_bytes::u8(out, 29);
  font_bytes::i32(out, value);
}

// Always five bytes, so offsets can be filled in without moving anything.
void dict_offset(std::string& out, size_t value) {
  font_bytes::u8(out, 29);
  font_bytes::u32(out, value);
}

// Encodes a real as half-byte digits after the prefix 30, with up to eight significant digits.
// -2.25 prints as "-2.25", becomes the nibbles e 2 a 2 5 f and is written as 1E E2 A2 5F.
void dict_real(std::string& out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", value);
  std::vector<uint8_t> nibbles;
  for (const char* c = text; *c; ++c) {
    if (*c >= '0' && *c <= '9') {
      nibbles.push_back(*c - '0');
    } else if (*c == '.') {
      // "e-" is a single nibble, so the minus sign is skipped here; otherwise it would be encoded
      // again as a leading minus.
      nibbles.push_back(0xa);
    } else if (*c == 'e' && c[1] == '-') {
      nibbles.push_back(0xc);
      ++c;
    } else if (*c == 'e') {
      nibbles.push_back(0xb);
      // printf writes a plus sign in positive exponents, and the format has no nibble for it.
      if (c[1] == '+') ++c;
    } else if (*c == '-') {
      nibbles.push_back(0xe);
    }
  }
  // The f nibble ends the number. A second one fills the last byte when the count is odd, and the
  // pairwise loop below relies on an even count.
  nibbles.push_back(0xf);
  if (nibbles.size() % 2) nibbles.push_back(0xf);
  font_bytes::u8(out, 30);
  for (size_t i = 0; i < nibbles.size(); i += 2)
    font_bytes::u8(out, nibbles[i] << 4 | nibbles[i + 1]);
}

void dict_operator(std::string& out, uint16_t op) {
  if (op > 0xFF) font_bytes::u8(out, op >> 8);
  font_bytes::u8(out, op);
}

// Builds a CFF INDEX: a count, the offset width, one more offset than there are items, then the
// data. Offsets start at 1, so "ab" and "c" give count 2, width 1, offsets 1 3 4 and the bytes
// "abc".
std::string index(const std::vector<std::string>& items) {
  std::string out;
  font_bytes::u16(out, items.size());
  // An empty INDEX is the two-byte count alone, without offset width or offsets.
  if (items.empty()) return out;
  size_t total = 1;
  for (const auto& item : items) total += item.size();
  // `total` is the last and largest offset, so the narrowest width that holds it suits them all.
  int size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
  font_bytes::u8(out, size);
  auto put = [&](size_t offset) {
    for (int byte = size - 1; byte >= 0; --byte) font_bytes::u8(out, offset >> (8 * byte));
  };
  size_t offset = 1;
  put(offset);
  // Each step writes the end of an item, which is also the start of the next.
  for (const auto& item : items) put(offset += item.size());
  for (const auto& item : items) out += item;
  return out;
}

struct Charstring {
  std::string code;
  std::optional<font_tables::Box> box;
};

class CharstringBuilder {
 public:
  // `width` is the difference from the nominal width, or nothing when the glyph has the default
  // width and the charstring should leave it out.
  explicit CharstringBuilder(std::optional<long> width) : m_width(width) {}

  support::Status move_to(long x, long y) { return op(kRmoveto, {x, y}); }
  support::Status line_to(long x, long y) { return op(kRlineto, {x, y}); }
  support::Status curve_to(long x1, long y1, long x2, long y2, long x, long y) {
    return op(kRrcurveto, {x1, y1, x2, y2, x, y});
  }

  // A glyph without any contour reaches endchar with its width still pending, so it is written
  // here. The code and box are handed over, so a builder makes one charstring.
  Charstring finish() {
    if (m_width) {
      push(*m_width);
      m_width.reset();
    }
    font_bytes::u8(m_code, kEndchar);
    return {std::move(m_code), m_box};
  }

 private:
  // Operands are the moves between absolute points, so rounding never accumulates.
  support::Status op(uint8_t code, std::initializer_list<long> points) {
    // The width has to come before the operands of the first operator, and only there; resetting
    // it keeps later operators from repeating it.
    if (m_width) {
      push(*m_width);
      m_width.reset();
    }
    const long* p = points.begin();
    for (size_t i = 0; i < points.size(); i += 2) {
      long x = p[i], y = p[i + 1];
      // The range limit applies to the move, not the position: from x = -20000 to x = 20000 is
      // 40000 and is refused, although both points fit.
      if (!push(x - m_x) || !push(y - m_y)) {
        return support::fail("A glyph outline reaches beyond the coordinates a font can hold.");
      }
      m_x = x;
      m_y = y;
      // Control points extend the box too. It therefore encloses the curves but can be larger than
      // their true extremes.
      font_tables::extend(m_box, static_cast<int>(x), static_cast<int>(y));
    }
    font_bytes::u8(m_code, code);
    return {};
  }

  bool push(long value) {
    if (small_number(m_code, value)) return true;
    if (value < -32768 || value > 32767) return false;
    // Same 16-bit form as in a DICT. Values beyond it are refused before anything is written for
    // them.
    font_bytes::u8(m_code, 28);
    font_bytes::i16(m_code, value);
    return true;
  }

  std::optional<long> m_width;
  std::string m_code;
  long m_x = 0, m_y = 0;
  std::optional<font_tables::Box> m_box;
};

support::Result<Charstring> charstring(const font_outlines::Outline& outline,
                                       std::optional<long> width) {
  CharstringBuilder builder(width);
  // Rounds to the nearest integer, with halves going away from zero: 10.5 becomes 11 and -10.5
  // becomes -11.
  auto grid = [](double value) { return std::lround(value); };
  for (const auto& original : outline) {
    // Afterwards a segment has either no control points (a line) or two (a cubic), which the
    // indexing of `c` below relies on.
    font_outlines::Path path = font_outlines::to_cubics(original);
    long start_x = grid(path.start.x), start_y = grid(path.start.y);
    if (auto moved = builder.move_to(start_x, start_y); !moved) return moved.failure();
    for (size_t i = 0; i < path.segments.size(); ++i) {
      const auto& segment = path.segments[i];
      long x = grid(segment.end.x), y = grid(segment.end.y);
      // Stays a success when the closing line is left out. A square from (0,0) back to (0,0)
      // therefore draws three lines, not four.
      support::Status drawn;
      if (segment.controls.empty()) {
        // The path closes by itself; a last line back to its start is implied.
        bool closing = i + 1 == path.segments.size() && x == start_x && y == start_y;
        if (!closing) drawn = builder.line_to(x, y);
      } else {
        const auto& c = segment.controls;
        drawn = builder.curve_to(grid(c[0].x), grid(c[0].y), grid(c[1].x), grid(c[1].y), x, y);
      }
      if (!drawn) return drawn.failure();
    }
  }
  return builder.finish();
}

void dict_number(std::string& out, double value) {
  // Whole numbers take the shorter integer form. The bound keeps the cast within 32 bits; larger
  // values are written as reals.
  if (value == std::round(value) && std::fabs(value) < 1e9) {
    dict_integer(out, static_cast<long>(value));
  } else {
    dict_real(out, value);
  }
}

// A delta array: each value as its difference from the one before.
void dict_deltas(std::string& out, const std::vector<double>& values, uint16_t op) {
  // An empty list writes neither operands nor operator, so the entry is absent. The zones -10, 0,
  // 500, 510 are written as -10, 10, 500, 10.
  if (values.empty()) return;
  double before = 0;
  for (double value : values) {
    dict_number(out, value - before);
    before = value;
  }
  dict_operator(out, op);
}

// `strings` pairs each string operator with the SID of its text.
std::string top_dict(const font_tables::FontSummary& font,
                     const std::vector<std::pair<uint16_t, int>>& strings,
                     const font_tables::Box& box, size_t charset, size_t charstrings,
                     size_t private_size, size_t private_offset) {
  const font_info::Info& info = font.info;
  std::string out;
  for (auto [op, sid] : strings) {
    dict_integer(out, sid);
    dict_operator(out, op);
  }
  // This entry and the italic angle are left out at their CFF default of zero.
  if (info.fixed_pitch) {
    dict_integer(out, 1);
    dict_operator(out, kIsFixedPitch);
  }
  if (info.italic_angle != 0) {
    dict_number(out, info.italic_angle);
    dict_operator(out, kItalicAngle);
  }
  dict_integer(out, info.underline_position);
  dict_operator(out, kUnderlinePosition);
  dict_integer(out, info.underline_thickness);
  dict_operator(out, kUnderlineThickness);
  // The CFF default matrix already means 1000 units per em. With 2048 units the scale is 1 / 2048
  // = 0.00048828125, written as a real.
  if (font.units_per_em != 1000) {
    double scale = 1.0 / font.units_per_em;
    for (double value : {scale, 0.0, 0.0, scale, 0.0, 0.0}) dict_real(out, value);
    dict_operator(out, kFontMatrix);
  }
  for (int value : {box.x_min, box.y_min, box.x_max, box.y_max}) dict_integer(out, value);
  dict_operator(out, kFontBBox);
  // Offsets go through dict_offset even when small, because build measures this DICT with zeros
  // and then fills in the real values.
  dict_offset(out, charset);
  dict_operator(out, kCharset);
  dict_offset(out, charstrings);
  dict_operator(out, kCharStrings);
  // Private takes two operands, the size first and then the offset.
  dict_offset(out, private_size);
  dict_offset(out, private_offset);
  dict_operator(out, kPrivate);
  return out;
}

// The widths, and the alignment zones and stems the font info gives (zones only with some
// blues, stems only with both directions).
std::string private_dict(const font_info::Info& info, long default_width, long nominal_width) {
  std::string out;
  if (!info.blue_values.empty() || !info.other_blues.empty() || !info.family_blues.empty() ||
      !info.family_other_blues.empty()) {
    dict_deltas(out, info.blue_values, kBlueValues);
    dict_deltas(out, info.other_blues, kOtherBlues);
    dict_deltas(out, info.family_blues, kFamilyBlues);
    dict_deltas(out, info.family_other_blues, kFamilyOtherBlues);
    // Written whenever a zone list is present, even for values equal to the defaults.
    const std::pair<double, uint16_t> numbers[] = {{info.blue_scale, kBlueScale},
                                                   {info.blue_shift, kBlueShift},
                                                   {info.blue_fuzz, kBlueFuzz},
                                                   {info.force_bold ? 1.0 : 0.0, kForceBold}};
    for (auto [value, op] : numbers) {
      dict_number(out, value);
      dict_operator(out, op);
    }
  }
  if (!info.stem_snap_h.empty() && !info.stem_snap_v.empty()) {
    // The first snap width of each direction doubles as its standard stem width.
    dict_number(out, info.stem_snap_h.front());
    dict_operator(out, kStdHW);
    dict_number(out, info.stem_snap_v.front());
    dict_operator(out, kStdVW);
    dict_deltas(out, info.stem_snap_h, kStemSnapH);
    dict_deltas(out, info.stem_snap_v, kStemSnapV);
  }
  dict_integer(out, default_width);
  dict_operator(out, kDefaultWidthX);
  dict_integer(out, nominal_width);
  dict_operator(out, kNominalWidthX);
  return out;
}

}  // namespace

support::Result<Table> build(const std::vector<font_outlines::Outline>& outlines,
                             const font_tables::FontSummary& font) {
  // Glyph names other than .notdef, then the top DICT's texts, are the custom strings.
  if (kStandardStrings + font.glyphs.size() + 4 > kMaxSid) {
    return support::fail(
        "The font has more glyphs than an OpenType font with CFF outlines can hold.");
  }
  // The most frequent advance becomes the default width, as glyphs that have it store no width.
  // The map runs in ascending order and only a larger count wins, so a tie goes to the smaller
  // advance.
  std::map<uint16_t, size_t> advance_counts;
  for (const auto& glyph : font.glyphs) ++advance_counts[glyph.advance];
  uint16_t default_width = 0;
  size_t most = 0;
  for (auto [advance, count] : advance_counts) {
    if (count > most) std::tie(default_width, most) = std::pair{advance, count};
  }
  // Other glyphs store their difference from this: with 500 as default, an advance of 620 is
  // written as 120.
  const long nominal_width = default_width;

  Table table;
  std::vector<std::string> charstrings;
  for (size_t i = 0; i < outlines.size(); ++i) {
    // Outlines and glyphs are matched by position, so both lists must have the same order and
    // length, with .notdef first.
    long advance = font.glyphs[i].advance;
    auto built = charstring(outlines[i], advance == default_width
                                             ? std::nullopt
                                             : std::optional<long>(advance - nominal_width));
    if (!built) return built.failure();
    charstrings.push_back(std::move(built->code));
    table.boxes.push_back(built->box);
  }
  std::optional<font_tables::Box> bounds;
  for (const auto& glyph_box : table.boxes) {
    // Empty glyphs have no box and must not pull the font box toward the origin.
    if (!glyph_box) continue;
    font_tables::extend(bounds, glyph_box->x_min, glyph_box->y_min);
    font_tables::extend(bounds, glyph_box->x_max, glyph_box->y_max);
  }
  font_tables::Box box = bounds.value_or(font_tables::Box{});

  std::vector<std::string> strings;
  std::string charset;
  font_bytes::u8(charset, 0);  // format 0: one SID per glyph after .notdef
  for (size_t i = 1; i < font.glyphs.size(); ++i) {
    // The SID is taken before the name is appended, so the first custom string gets 391, the next
    // 392. The order of `strings` must not change afterwards.
    font_bytes::u16(charset, kStandardStrings + strings.size());
    strings.push_back(font.glyphs[i].name);
  }
  std::vector<std::pair<uint16_t, int>> top_strings;
  const std::pair<uint16_t, std::optional<std::string>> texts[] = {
      {kNotice, font.info.notice},      {kCopyright, font.info.copyright},
      {kFullName, font.info.full_name}, {kFamilyName, font.info.family_name},
      {kWeight, font.info.weight_name},
  };
  for (const auto& [op, text] : texts) {
    // An absent text gets neither a string nor an entry in the top DICT.
    if (!text) continue;
    top_strings.emplace_back(op, kStandardStrings + strings.size());
    strings.push_back(*text);
  }
  std::string private_data = private_dict(font.info, default_width, nominal_width);

  constexpr uint8_t kHeader[] = {1, 0, 4, 4};  // version 1.0, header size, offset size
  std::string header(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
  std::string names = index({font.info.postscript_name});
  std::string string_index = index(strings);
  // There are no shared subroutines, but the empty INDEX still has to be present between the
  // strings and the data that follows.
  std::string global_subrs = index({});
  std::string charstring_index = index(charstrings);
  // The top DICT has the same size whatever its offsets, so a first pass measures it.
  size_t top_size = index({top_dict(font, top_strings, box, 0, 0, 0, 0)}).size();
  // All offsets count from the start of the table. The sum must name exactly the sections that
  // precede the charset in table.data.
  size_t charset_offset =
      header.size() + names.size() + top_size + string_index.size() + global_subrs.size();
  size_t charstrings_offset = charset_offset + charset.size();
  size_t private_offset = charstrings_offset + charstring_index.size();
  std::string top = index({top_dict(font, top_strings, box, charset_offset, charstrings_offset,
                                    private_data.size(), private_offset)});
  table.data = header + names + top + string_index + global_subrs + charset + charstring_index +
               private_data;
  return table;
}

}  // namespace kavlo_local::cff_writer

// The cmap table: format 4 for the Basic Multilingual Plane, and format 12 beside it when the
// font maps code points above U+FFFF.

#include <optional>

#include "font_build/font_bytes.hpp"
#include "font_build/font_tables.hpp"

namespace kavlo_local::font_tables {

namespace {

constexpr char32_t kLastBmp = 0xFFFF;
// Format 4 stores its own length in 16 bits, so a longer subtable cannot be written.
constexpr size_t kFormat4Limit = 0xFFFF;

// Without a glyph list, a code c maps to first_glyph + (c - start). Once the list is filled it
// decides alone, and first_glyph is no longer written out.
struct Segment {
  uint16_t start = 0, end = 0;
  std::vector<uint16_t> glyphs;  // one per code point, or empty for a delta segment
  uint16_t first_glyph = 0;
};

// Segments run over consecutive code points; with `arrays`, a run whose glyphs do not follow
// each other becomes one segment with its own glyph list instead of many small ones.
std::vector<Segment> segments(const std::map<char32_t, uint16_t>& cmap, bool arrays) {
  std::vector<Segment> out;
  char32_t previous_code = 0;
  uint16_t previous_glyph = 0;
  for (auto [code, glyph] : cmap) {
    // The map is sorted, so every later code is out of reach too; U+FFFF itself is reserved for
    // the closing segment.
    if (code >= kLastBmp) break;
    bool continues = !out.empty() && code == previous_code + 1;
    if (continues && out.back().glyphs.empty() && glyph == previous_glyph + 1) {
      out.back().end = code;
    } else if (continues && arrays) {
      Segment& last = out.back();
      if (last.glyphs.empty()) {
        // Spells out the delta run so far, so that a glyph out of sequence can join it. If codes
        // 65 to 67 map to 5, 6, 7 and code 68 to 20, the list becomes 5, 6, 7, 20; without
        // `arrays`, 68 would start a new segment.
        for (uint32_t c = last.start; c <= last.end; ++c) {
          last.glyphs.push_back(last.first_glyph + (c - last.start));
        }
      }
      last.glyphs.push_back(glyph);
      last.end = code;
    } else {
      out.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code), {}, glyph});
    }
    previous_code = code;
    previous_glyph = glyph;
  }
  // Format 4 requires a last segment that ends at 0xFFFF; this one maps it to glyph 0.
  out.push_back({0xFFFF, 0xFFFF, {}, 0});
  return out;
}

std::string format4(const std::vector<Segment>& segments) {
  size_t count = segments.size();
  std::string ends, starts, deltas, offsets, glyphs;
  size_t glyph_index = 0;
  for (size_t i = 0; i < count; ++i) {
    const Segment& segment = segments[i];
    font_bytes::u16(ends, segment.end);
    font_bytes::u16(starts, segment.start);
    if (segment.glyphs.empty()) {
      // Readers add the delta modulo 65536, so a negative one may wrap: start 65 and glyph 5 store
      // 65476, and 65 + 65476 wraps to 5.
      font_bytes::u16(deltas, static_cast<uint16_t>(segment.first_glyph - segment.start));
      font_bytes::u16(offsets, 0);
    } else {
      font_bytes::u16(deltas, 0);
      // Counted in bytes from this very field to the segment's first glyph: past the offsets still
      // to come, then past glyphs already listed. For segment 1 of 3 with no glyphs listed yet,
      // that is 4.
      font_bytes::u16(offsets, 2 * (count - i) + 2 * glyph_index);
      for (uint16_t glyph : segment.glyphs) font_bytes::u16(glyphs, glyph);
      glyph_index += segment.glyphs.size();
    }
  }
  std::string body = ends;
  font_bytes::u16(body, 0);
  body += starts + deltas + offsets + glyphs;
  std::string out;
  font_bytes::u16(out, 4);
  font_bytes::u16(out, 14 + body.size());
  font_bytes::u16(out, 0);
  font_bytes::u16(out, 2 * count);
  font_bytes::search_fields(out, count, 2);
  return out + body;
}

std::string format12(const std::map<char32_t, uint16_t>& cmap) {
  std::string groups;
  size_t count = 0;
  std::optional<std::pair<char32_t, uint16_t>> start;
  std::pair<char32_t, uint16_t> previous;
  auto flush = [&] {
    if (!start) return;
    font_bytes::u32(groups, start->first);
    font_bytes::u32(groups, previous.first);
    font_bytes::u32(groups, start->second);
    ++count;
  };
  for (auto entry : cmap) {
    // A group needs both codes and glyph ids to rise by one, so a jump in either closes it.
    if (!start || entry.first != previous.first + 1 || entry.second != previous.second + 1) {
      flush();
      start = entry;
    }
    previous = entry;
  }
  flush();
  std::string out;
  font_bytes::u16(out, 12);
  font_bytes::u16(out, 0);
  font_bytes::u32(out, 16 + groups.size());
  font_bytes::u32(out, 0);
  font_bytes::u32(out, count);
  return out + groups;
}

}  // namespace

support::Result<std::string> cmap(const FontSummary& font) {
  std::string bmp = format4(segments(font.cmap, false));
  // Each segment costs 8 bytes and each listed glyph 2, so merging broken runs can shrink a map
  // with too many short segments.
  if (bmp.size() > kFormat4Limit) bmp = format4(segments(font.cmap, true));
  if (bmp.size() > kFormat4Limit) {
    return support::fail("The font maps too many characters for its character map.");
  }
  bool beyond_bmp = !font.cmap.empty() && font.cmap.rbegin()->first > kLastBmp;
  std::string full = beyond_bmp ? format12(font.cmap) : "";

  struct Record {
    uint16_t platform, encoding;
    const std::string* subtable;
  };
  // Records must be sorted by platform, then encoding. Several may share one subtable, which is
  // stored once.
  std::vector<Record> records = {{0, 3, &bmp}, {3, 1, &bmp}};
  if (beyond_bmp) records = {{0, 3, &bmp}, {0, 4, &full}, {3, 1, &bmp}, {3, 10, &full}};
  std::string out;
  font_bytes::u16(out, 0);
  font_bytes::u16(out, records.size());
  size_t offset = 4 + 8 * records.size();
  for (const auto& record : records) {
    font_bytes::u16(out, record.platform);
    font_bytes::u16(out, record.encoding);
    font_bytes::u32(out, record.subtable == &bmp ? offset : offset + bmp.size());
  }
  return out + bmp + full;
}

}  // namespace kavlo_local::font_tables

// The name table, of the records the font info resolved.

#include <string_view>
#include <vector>

#include "font_build/font_bytes.hpp"
#include "font_build/font_tables.hpp"
#include "support/utf8.hpp"

namespace kavlo_local::font_tables {

namespace {

// Keeps every string offset of the table within its 16 bits.
constexpr size_t kMaxNameBytes = 2048;

// Each pass takes one code point off the front of the local view, and malformed input becomes
// U+FFFD.
std::string utf16be(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t c = support::pop_code_point(text).value_or(U'\uFFFD');
    if (c >= 0x10000) {
      // Above U+FFFF a character needs a surrogate pair: U+1F600 leaves 0xF600, which is written
      // as D83D DE00.
      c -= 0x10000;
      font_bytes::u16(out, 0xD800 + (c >> 10));
      font_bytes::u16(out, 0xDC00 + (c & 0x3FF));
    } else {
      font_bytes::u16(out, c);
    }
  }
  return out;
}

}  // namespace

std::string name(const FontSummary& font) {
  constexpr size_t kHeaderSize = 6, kRecordSize = 12;
  std::vector<std::pair<const font_info::NameRecord*, std::string>> names;
  size_t total = 0;
  for (const auto& record : font.info.names) {
    std::string encoded = utf16be(record.text);
    if (encoded.size() > kMaxNameBytes) {
      // The limit is even, so the cut falls between 16-bit units; only a pair can be split.
      encoded.resize(kMaxNameBytes);
      // Keep surrogate pairs whole.
      if ((static_cast<uint8_t>(encoded[kMaxNameBytes - 2]) & 0xFC) == 0xD8)
        encoded.resize(kMaxNameBytes - 2);
    }
    // Records past what 16-bit offsets reach are left out.
    if (total + encoded.size() > 0xFFFF) continue;
    // Only strings that are kept count towards the total, so a shorter record after a skipped one
    // may still fit.
    total += encoded.size();
    names.emplace_back(&record, std::move(encoded));
  }
  std::string out, strings;
  font_bytes::u16(out, 0);
  font_bytes::u16(out, names.size());
  // Strings start right after the records: with three of them, at 6 + 12 * 3 = 42.
  font_bytes::u16(out, kHeaderSize + kRecordSize * names.size());
  for (const auto& [record_pointer, encoded] : names) {
    const font_info::NameRecord& record = *record_pointer;
    font_bytes::u16(out, record.platform);
    font_bytes::u16(out, record.encoding);
    font_bytes::u16(out, record.language);
    font_bytes::u16(out, record.id);
    font_bytes::u16(out, encoded.size());
    // The offset is relative to the string storage, so it must be read before this string is
    // appended.
    font_bytes::u16(out, strings.size());
    strings += encoded;
  }
  return out + strings;
}

}  // namespace kavlo_local::font_tables

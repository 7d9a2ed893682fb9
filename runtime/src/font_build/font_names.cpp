// The name table and the names derived from the family and style.

#include <algorithm>
#include <cctype>
#include <string_view>

#include "font_build/font_bytes.hpp"
#include "font_build/font_tables.hpp"
#include "support/utf8.hpp"

namespace font_tables {

namespace {

constexpr size_t kMaxPostScriptName = 63;
// Keeps every string offset of the table within its 16 bits.
constexpr size_t kMaxNameBytes = 2048;
constexpr std::string_view kVersion = "Version 1.000";

// Spaces, hyphens and digits vanish, so a style like "Extra-Bold Italic" becomes "extrabolditalic"
// and the keyword searches match across separators.
std::string lower_letters(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalpha(c)) out += static_cast<char>(std::tolower(c));
  }
  return out;
}

// Bytes that do not decode become U+FFFD instead of failing. Code points past 0xFFFF are split
// into a surrogate pair: U+1F600 leaves 0xF600 after the subtraction, which gives 0xD83D and
// 0xDE00.
std::string utf16be(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t c = support::pop_code_point(text).value_or(U'\uFFFD');
    if (c >= 0x10000) {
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

StyleTraits style_traits(const std::string& style) {
  std::string words = lower_letters(style);
  StyleTraits traits;
  traits.italic =
      words.find("italic") != std::string::npos || words.find("oblique") != std::string::npos;
  // Longer names first, so "extrabold" is not taken for "bold".
  static const std::pair<std::string_view, uint16_t> kWeights[] = {
      {"extralight", 200}, {"ultralight", 200}, {"extrabold", 800}, {"ultrabold", 800},
      {"semibold", 600},   {"demibold", 600},   {"hairline", 100},  {"medium", 500},
      {"light", 300},      {"black", 900},      {"heavy", 900},     {"thin", 100},
      {"bold", 700},
  };
  // The first match wins, and a style without any weight word keeps the default of 400.
  for (auto [word, weight] : kWeights) {
    if (words.find(word) != std::string::npos) {
      traits.weight = weight;
      break;
    }
  }
  // Only 700 counts as bold: "Black" (900) and "SemiBold" (600) carry their weight in the number
  // alone.
  traits.bold = traits.weight == 700;
  traits.basic =
      words == "regular" || words == "bold" || words == "italic" || words == "bolditalic";
  return traits;
}

std::string postscript_name(const FontSummary& font) {
  std::string out;
  // The test is per byte, so every byte of a non-ASCII character is dropped, as are spaces. Family
  // "Foo (Bar)" with style "Bold" gives "FooBar-Bold".
  for (unsigned char c : font.family + "-" + font.style) {
    if (c > 32 && c < 127 && std::string_view("[](){}<>/%").find(c) == std::string_view::npos) {
      out += static_cast<char>(c);
    }
  }
  if (out == "-") out = "Untitled-Regular";
  return out.substr(0, kMaxPostScriptName);
}

std::string name(const FontSummary& font) {
  StyleTraits traits = style_traits(font.style);
  std::string full = font.family + " " + font.style;
  std::string ps = postscript_name(font);
  std::vector<std::pair<uint16_t, std::string>> names;
  // IDs 1 and 2 can only express the four basic styles. For "Foo" with style "Light", ID 1 becomes
  // "Foo Light" and ID 2 "Regular", while IDs 16 and 17 below keep the real "Foo" and "Light".
  if (traits.basic) {
    names = {{1, font.family}, {2, font.style}};
  } else {
    names = {{1, full}, {2, traits.italic ? "Italic" : "Regular"}};
  }
  // Skipping the 8 characters of "Version " leaves "1.000", so the unique ID reads like
  // "1.000;Foo-Light".
  names.push_back({3, std::string(kVersion.substr(8)) + ";" + ps});
  names.push_back({4, full});
  names.push_back({5, std::string(kVersion)});
  names.push_back({6, ps});
  // These come last because name records must be sorted, and with equal platform, encoding and
  // language the ID decides the order.
  if (!traits.basic) {
    names.push_back({16, font.family});
    names.push_back({17, font.style});
  }

  constexpr uint16_t kWindows = 3, kUnicodeBmp = 1, kEnglishUs = 0x409;
  constexpr size_t kHeaderSize = 6, kRecordSize = 12;
  std::string out, strings;
  font_bytes::u16(out, 0);
  font_bytes::u16(out, names.size());
  // The strings start right after the records: six names give 6 + 12 * 6 = 78, eight give 102.
  font_bytes::u16(out, kHeaderSize + kRecordSize * names.size());
  for (const auto& [id, text] : names) {
    std::string encoded = utf16be(text);
    if (encoded.size() > kMaxNameBytes) {
      encoded.resize(kMaxNameBytes);
      // Keep surrogate pairs whole.
      if ((static_cast<uint8_t>(encoded[kMaxNameBytes - 2]) & 0xFC) == 0xD8)
        encoded.resize(kMaxNameBytes - 2);
    }
    font_bytes::u16(out, kWindows);
    font_bytes::u16(out, kUnicodeBmp);
    font_bytes::u16(out, kEnglishUs);
    font_bytes::u16(out, id);
    font_bytes::u16(out, encoded.size());
    // Offsets count from the start of the string storage, so this must be written before the text
    // is appended.
    font_bytes::u16(out, strings.size());
    strings += encoded;
  }
  return out + strings;
}

}  // namespace font_tables

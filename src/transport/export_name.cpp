/*
 * Turns a suggested name into one made only of alphanumeric characters and a few punctuation
 * marks. clean reads the text one code point at a time, asks kept about each, re-encodes the
 * accepted ones as UTF-8 and trims spaces at both ends. If nothing but spaces is left, a fixed
 * name is returned.
 */
#include "transport/export_name.hpp"

#include <algorithm>
#include <iterator>

#include "support/utf8.hpp"

namespace export_name {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Must stay sorted and free of overlaps, because alphanumeric finds its range by binary search.
constexpr Range kAlphanumeric[] = {
#include "transport/unicode_alphanumeric.inc"
};

constexpr std::string_view kExtraKept = " -_[],";
// Counted in code points, not bytes, so a name can reach 400 bytes.
constexpr std::size_t kMaxKept = 100;
constexpr std::string_view kFallback = "Font";

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool kept(char32_t code) {
  // The bound comes first because the cast drops the high bits: without it U+2020 would pass as a
  // space.
  if (code < 0x80 && kExtraKept.find(static_cast<char>(code)) != std::string_view::npos) {
    return true;
  }
  return alphanumeric(code);
}

}  // namespace

bool alphanumeric(char32_t code) {
  // The first range whose end is not below the code point is the only one that can hold it.
  const Range* range = std::lower_bound(
      std::begin(kAlphanumeric), std::end(kAlphanumeric), code,
      [](const Range& candidate, char32_t value) { return candidate.last < value; });
  return range != std::end(kAlphanumeric) && range->first <= code;
}

std::string clean(std::string_view suggested) {
  std::string name;
  std::size_t count = 0;
  while (!suggested.empty() && count < kMaxKept) {
    const auto code = support::pop_code_point(suggested);
    // Skipped input does not count toward the limit.
    if (!code || !kept(*code)) continue;
    append_utf8(name, *code);
    ++count;
  }
  // Only the kept space can be white space: no alphanumeric character is.
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return std::string(kFallback);
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

}  // namespace export_name

/*
 * Turns a glyph name into a .glif file name that differs from the names already in the layer,
 * letter case aside. The name is escaped character by character, reserved parts are prefixed, the
 * result is cut to length, and a clash is settled with a counter before the suffix. The caller's
 * set carries the used names from one call to the next.
 */
#include "project/glyph_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "support/ascii.hpp"
#include "support/utf8.hpp"
#include "text/text.hpp"

namespace kavlo_local::glyph_names {

namespace {

constexpr std::string_view kIllegal = "\"*+/:<>?[\\]|";
constexpr std::string_view kSuffix = ".glif";
constexpr size_t kMaxLength = 255;

constexpr std::array<std::string_view, 23> kReserved = {
    "con",  "prn",  "aux",  "clock$", "nul",  "com1", "com2", "com3",
    "com4", "com5", "com6", "com7",   "com8", "com9", "lpt1", "lpt2",
    "lpt3", "lpt4", "lpt5", "lpt6",   "lpt7", "lpt8", "lpt9"};

bool reserved(std::string_view part) {
  std::string name = support::ascii_lower(part);
  return std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end();
}

}  // namespace

std::string file_name(std::string_view glyph_name, std::set<std::string>& taken) {
  std::string name(glyph_name);
  if (!name.empty() && name.front() == '.') name.front() = '_';

  std::string escaped;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || kIllegal.find(c) != std::string_view::npos) {
      escaped += '_';
    } else if (std::isupper(byte)) {
      // The underscore keeps case visible where case is ignored: "A" gives A_.glif and "a" gives
      // a.glif.
      escaped += c;
      escaped += '_';
    } else {
      escaped += c;
    }
  }

  // Each period-separated part that is a reserved device name gets a leading underscore.
  std::string result;
  auto parts = text::split(escaped, ".");
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '.';
    if (reserved(parts[i])) result += '_';
    result += parts[i];
  }

  // The limit covers the suffix, so 250 bytes remain for the name.
  size_t room = kMaxLength - kSuffix.size();
  result = std::string(support::utf8_prefix(result, room));
  std::string candidate = result + std::string(kSuffix);
  // Clashes remain possible: after "A" took a_.glif, the name "a_" becomes a_000000000000001.glif.
  // The digits come out of the room, so 235 + 15 + 5 stays at 255.
  for (unsigned long long counter = 1; taken.count(support::ascii_lower(candidate)); ++counter) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%015llu", counter);
    candidate =
        std::string(support::utf8_prefix(result, room - 15)) + digits + std::string(kSuffix);
  }
  taken.insert(support::ascii_lower(candidate));
  return candidate;
}

}  // namespace kavlo_local::glyph_names

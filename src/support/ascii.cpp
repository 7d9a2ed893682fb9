/*
 * Lowers and trims text byte by byte without consulting the locale.
 */
#include "support/ascii.hpp"

namespace support {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view trim_ascii(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // For " a b " first is 1 and the last kept index 3, so three bytes remain.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace support

/*
 * Cuts text into views and formats code points; the views point into the caller's text, which must
 * outlive them.
 */
#include "text/text.hpp"

#include <algorithm>
#include <cstdio>

namespace kavlo_local::text {

std::vector<std::string_view> split(std::string_view text, std::string_view separators,
                                    Empty empty) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With <=, "a," still yields its last, empty part: start is then 2, the text's size.
  while (start <= text.size()) {
    size_t end = std::min(text.find_first_of(separators, start), text.size());
    if (empty == Empty::kKeep || end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string code_point_hex(char32_t code_point) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(code_point));
  return digits;
}

}  // namespace kavlo_local::text

/*
 * Looks a header up by a linear scan in list order.
 */
#include "support/headers.hpp"

#include <strings.h>

#include <algorithm>

namespace support {

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  auto it = std::find_if(headers.begin(), headers.end(), [&](const Header& header) {
    // Equal lengths are required first; otherwise a name would match longer ones it begins.
    return header.name.size() == name.size() &&
           strncasecmp(header.name.data(), name.data(), name.size()) == 0;
  });
  if (it == headers.end()) return std::nullopt;
  return it->value;
}

}  // namespace support

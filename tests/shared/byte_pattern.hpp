#pragma once

// Test bodies whose bytes differ from one position to the next, so that a piece lost,
// repeated or reordered on the way shows.

#include <cstddef>
#include <string>

namespace support::testing {

inline char pattern_byte(std::size_t index) {
  return static_cast<char>((index * 131 + index / 4096) % 251);
}

inline std::string byte_pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = pattern_byte(i);
  return bytes;
}

}  // namespace support::testing

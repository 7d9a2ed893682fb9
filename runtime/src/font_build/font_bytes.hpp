#pragma once

// Big-endian byte output as font files store their numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo_local::font_bytes {

inline void u8(std::string& out, uint32_t value) { out += static_cast<char>(value & 0xff); }

inline void u16(std::string& out, uint32_t value) {
  u8(out, value >> 8);
  u8(out, value);
}

inline void i16(std::string& out, int32_t value) { u16(out, static_cast<uint16_t>(value)); }

inline void u32(std::string& out, uint32_t value) {
  u16(out, value >> 16);
  u16(out, value);
}

inline void i32(std::string& out, int32_t value) { u32(out, static_cast<uint32_t>(value)); }

// Four bytes of a tag such as "glyf" or "OS/2".
inline void tag(std::string& out, std::string_view text) { out.append(text.substr(0, 4)); }

inline void pad4(std::string& out) {
  while (out.size() % 4) out += '\0';
}

// The fields that let readers binary-search a sorted array of `count` entries of `entry_size`
// bytes: searchRange, entrySelector and rangeShift, as the table directory and cmap store them.
inline void search_fields(std::string& out, size_t count, size_t entry_size) {
  size_t power = 1, log2 = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log2;
  }
  u16(out, power * entry_size);
  u16(out, log2);
  u16(out, count * entry_size - power * entry_size);
}

inline uint32_t read_u32(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

inline void put_u32(std::string& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace kavlo_local::font_bytes

/*
 * Builds a complete PNG file in memory. encode lays the pixels out as filtered rows, compresses
 * them with zlib as one block, and wraps header, data and end marker in chunks through
 * append_chunk, in the order the format demands.
 */
#include "cloud_dev/png.hpp"

#include <zlib.h>

namespace cloud_dev::png {

namespace {

// PNG integers are big-endian: 258 is written as the bytes 00 00 01 02.
void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// The length counts the data alone, while the checksum covers the four type letters and the data.
void append_chunk(std::string& out, const char* type, const std::string& data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  append_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encode(int width, int height, const std::vector<Rgb>& pixels) {
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows += '\0';  // filter type: none
    for (int x = 0; x < width; ++x) {
      // pixels must hold at least width * height entries.
      const Rgb& pixel = pixels[static_cast<std::size_t>(y * width + x)];
      rows += static_cast<char>(pixel.r);
      rows += static_cast<char>(pixel.g);
      rows += static_cast<char>(pixel.b);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
            Z_BEST_COMPRESSION);
  // compressBound gave an upper limit; compress2 has since put the real length in size.
  packed.resize(size);

  std::string header;
  append_u32(header, static_cast<std::uint32_t>(width));
  append_u32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filter 0, no interlace

  std::string file = "\x89PNG\r\n\x1a\n";
  append_chunk(file, "IHDR", header);
  append_chunk(file, "IDAT", packed);
  append_chunk(file, "IEND", "");
  return file;
}

}  // namespace cloud_dev::png

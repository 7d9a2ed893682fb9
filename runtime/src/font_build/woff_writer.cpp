/*
 * Wraps finished sfnt tables as WOFF or WOFF2 files. Both writers build directory and data side by
 * side in one loop and the header afterwards, as it holds totals known only by then. woff
 * compresses table by table and records where each one lies; woff2 records just lengths, so the
 * order of its directory entries tells a reader where a table begins in the decompressed stream.
 */
#include "font_build/woff_writer.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::woff_writer {

namespace {

constexpr uint32_t kWoffSignature = 0x774F4646;   // "wOFF"
constexpr uint32_t kWoff2Signature = 0x774F4632;  // "wOF2"
constexpr uint16_t kMajorVersion = 1;

support::Result<std::string> deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  int status =
      compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_BEST_COMPRESSION);
  if (status != Z_OK) return support::fail("Could not compress the font's tables.");
  out.resize(size);
  return out;
}

// WOFF2's variable-length numbers: seven bits a byte, most significant first.
void base128(std::string& out, uint32_t value) {
  // The groups are found lowest first and put in front, so the first one found ends the number and
  // is the only one without the 0x80 flag. 300 becomes 82 2C in hex, and 0 still gives one byte.
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>((value & 0x7F) | (bytes.empty() ? 0 : 0x80)));
    value >>= 7;
  } while (value);
  out += bytes;
}

// The tags WOFF2 numbers instead of spelling out; 63 means the tag follows.
int known_tag(const std::string& tag) {
  // The position in this list is the number written to the file, so the order is fixed by the
  // format: "cmap" is 0 and "CFF " is 13.
  static const char* const kKnown[] = {"cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2",
                                       "post", "cvt ", "fpgm", "glyf", "loca", "prep", "CFF "};
  for (int i = 0; i < static_cast<int>(std::size(kKnown)); ++i) {
    if (tag == kKnown[i]) return i;
  }
  return 63;
}

}  // namespace

support::Result<std::string> woff(uint32_t flavor, const std::vector<sfnt_writer::Table>& tables,
                                  size_t sfnt_size) {
  constexpr size_t kHeaderSize = 44, kEntrySize = 20;
  std::string directory, data;
  size_t offset = kHeaderSize + kEntrySize * tables.size();
  for (const auto& table : tables) {
    auto compressed = deflate(table.data);
    if (!compressed) return compressed.failure();
    // Equal lengths in an entry tell a reader that the table is stored as it is, so data that does
    // not shrink goes in raw: 20 bytes that deflate to 28 are stored as 20.
    const std::string& stored = compressed->size() < table.data.size() ? *compressed : table.data;
    font_bytes::tag(directory, table.tag);
    font_bytes::u32(directory, offset + data.size());
    font_bytes::u32(directory, stored.size());
    font_bytes::u32(directory, table.data.size());
    font_bytes::u32(directory, table.checksum);
    data += stored;
    font_bytes::pad4(data);
  }
  std::string out;
  font_bytes::u32(out, kWoffSignature);
  font_bytes::u32(out, flavor);
  font_bytes::u32(out, offset + data.size());
  font_bytes::u16(out, tables.size());
  font_bytes::u16(out, 0);  // reserved
  font_bytes::u32(out, sfnt_size);
  font_bytes::u16(out, kMajorVersion);
  font_bytes::u16(out, 0);
  for (int unused = 0; unused < 5; ++unused)
    font_bytes::u32(out, 0);  // no metadata or private data
  return out + directory + data;
}

support::Result<std::string> woff2(uint32_t flavor, const std::vector<sfnt_writer::Table>& tables,
                                   size_t sfnt_size) {
  constexpr size_t kHeaderSize = 48;
  constexpr uint8_t kNullTransform = 3 << 6;  // what glyf and loca need to stay untransformed
  std::string directory, stream;
  for (const auto& table : tables) {
    int known = known_tag(table.tag);
    bool glyph_table = table.tag == "glyf" || table.tag == "loca";
    // The low six bits hold the tag number and the top two the transform version, so glyf, number
    // 10, is written as 10 | 0xC0 = 0xCA.
    font_bytes::u8(directory, known | (glyph_table ? kNullTransform : 0));
    if (known == 63) font_bytes::tag(directory, table.tag);
    base128(directory, table.data.size());
    stream += table.data;
  }
  std::string compressed(BrotliEncoderMaxCompressedSize(stream.size()), '\0');
  size_t compressed_size = compressed.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_FONT,
                             stream.size(), reinterpret_cast<const uint8_t*>(stream.data()),
                             &compressed_size, reinterpret_cast<uint8_t*>(compressed.data()))) {
    return support::fail("Could not compress the font's tables.");
  }
  compressed.resize(compressed_size);

  // The header needs the padded length before the padding is added, so this repeats the rounding
  // of pad4 at the end: 169 bytes give 172.
  size_t length = (kHeaderSize + directory.size() + compressed.size() + 3) / 4 * 4;
  std::string out;
  font_bytes::u32(out, kWoff2Signature);
  font_bytes::u32(out, flavor);
  font_bytes::u32(out, length);
  font_bytes::u16(out, tables.size());
  font_bytes::u16(out, 0);  // reserved
  font_bytes::u32(out, sfnt_size);
  font_bytes::u32(out, compressed.size());
  font_bytes::u16(out, kMajorVersion);
  font_bytes::u16(out, 0);
  for (int unused = 0; unused < 5; ++unused)
    font_bytes::u32(out, 0);  // no metadata or private data
  out += directory + compressed;
  font_bytes::pad4(out);
  return out;
}

}  // namespace kavlo_local::woff_writer

/*
 * Encodes bytes as Base64 text through one shared loop that takes the alphabet and the padding
 * choice as arguments.
 */
#include "server/base64.hpp"

namespace base64 {

namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    // At most 4 bits are left over from the previous byte, so 16 bits are ample.
    buffer = ((buffer << 8) | byte) & 0xffff;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text += alphabet[(buffer >> bits) & 0x3f];
    }
  }
  // Leftover bits are filled with zeros on the right: "M" (0x4d) gives T, then 01 becomes 010000,
  // Q, so "TQ==" when padded.
  if (bits > 0) text += alphabet[(buffer << (6 - bits)) & 0x3f];
  while (pad && text.size() % 4 != 0) text += '=';
  return text;
}

}  // namespace

std::string encode(std::string_view bytes) { return encode_with(bytes, kStandard, true); }

std::string encode_url(std::string_view bytes) { return encode_with(bytes, kUrl, false); }

}  // namespace base64

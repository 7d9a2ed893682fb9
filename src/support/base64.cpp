#include "support/base64.hpp"

#include <sodium.h>

namespace support::base64 {

namespace {

std::string encode_as(std::string_view bytes, int variant) {
  // The room sodium asks for includes the NUL it ends the text with.
  std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  text.resize(text.find('\0'));
  return text;
}

}  // namespace

std::string encode(std::string_view bytes) {
  return encode_as(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string encode_url(std::string_view bytes) {
  return encode_as(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

}  // namespace support::base64

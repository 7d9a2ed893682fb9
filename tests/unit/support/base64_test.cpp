/*
 * Checks the standard and the URL alphabet side by side on the same bytes; only the standard form
 * is padded.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace support::base64 {
namespace {

TEST(Base64, EncodesEveryTailLengthInBothAlphabets) {
  // The bytes fb ff fe split into the six-bit values 62, 63, 63, 62, the two digits on which the
  // alphabets differ. Zero bytes need an explicit length, as a literal would end at the first.
  struct Case {
    std::string bytes, standard, url;
  };
  // RFC 4648's vectors, and bytes that differ between the two alphabets.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xfb\xff\xfe", 3), "+//+", "-__-"},
      {std::string("\0\0", 2), "AAA=", "AAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.standard) << c.standard;
    EXPECT_EQ(encode_url(c.bytes), c.url) << c.url;
  }
}

}  // namespace
}  // namespace support::base64

/*
 * Checks lowering and trimming of ASCII text, with bytes outside the handled set passing through
 * unchanged.
 */
#include "support/ascii.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

// The characters @ [ ` { sit directly beside A to Z and a to z in ASCII, so a range that is off by
// one would change them.
TEST(Ascii, LowersOnlyAsciiLetters) {
  // UTF-8 "É" (C3 89) and Latin-1 bytes stay as they are in any locale.
  EXPECT_EQ(ascii_lower("Content-TYPE: AZaz09@[`{\xc3\x89\xc9"),
            "content-type: azaz09@[`{\xc3\x89\xc9");
  EXPECT_EQ(ascii_lower(""), "");
}

TEST(Ascii, TrimsTheGivenBlanksAtBothEnds) {
  struct Case {
    std::string_view text, blanks, trimmed;
  };
  const Case cases[] = {
      {" \tvalue \t", kSpaceAndTab, "value"},
      {"  inner  space ", kSpaceAndTab, "inner  space"},
      {"\r\nvalue\n", kSpaceAndTab, "\r\nvalue\n"},
      {"\r\n\v\fvalue \r\n", kAsciiWhiteSpace, "value"},
      {" \t ", kSpaceAndTab, ""},
      {"", kAsciiWhiteSpace, ""},
      {"x", kSpaceAndTab, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_ascii(c.text, c.blanks), c.trimmed) << c.text;
}

}  // namespace
}  // namespace support

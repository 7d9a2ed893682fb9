// The text helpers that archive names, asset paths, glyph file names and Glyphs sources are
// taken apart with.

#include "text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavlo_local {
namespace {

using Parts = std::vector<std::string>;

// Copies each part into a string of its own, so the result can be compared with the expected
// lists.
Parts parts_of(std::string_view text, std::string_view separators, text::Empty empty) {
  Parts parts;
  for (auto part : text::split(text, separators, empty)) parts.emplace_back(part);
  return parts;
}

// With empty parts kept, n separators give n + 1 parts: the four slashes of "/a//b/" give five.
// Each character of `separators` splits by itself, so ", " leaves an empty part between comma and
// space. With no separators the text stays whole.
TEST(TextSplit, KeepsEveryPartOrOnlyTheNonEmptyOnes) {
  struct Case {
    std::string_view text;
    std::string_view separators;
    Parts kept;
    Parts dropped;
  };
  const Case cases[] = {
      {"", "/", {""}, {}},
      {"plain", "/", {"plain"}, {"plain"}},
      {"a/b", "/", {"a", "b"}, {"a", "b"}},
      {"/a//b/", "/", {"", "a", "", "b", ""}, {"a", "b"}},
      {"..", ".", {"", "", ""}, {}},
      {"0041, 00C0,0100", ", ", {"0041", "", "00C0", "0100"}, {"0041", "00C0", "0100"}},
      {"1 2\t3\n", " \t\n", {"1", "2", "3", ""}, {"1", "2", "3"}},
      {"a/b", "", {"a/b"}, {"a/b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parts_of(c.text, c.separators, text::Empty::kKeep), c.kept) << c.text;
    EXPECT_EQ(parts_of(c.text, c.separators, text::Empty::kDrop), c.dropped) << c.text;
  }
}

// Four is a minimum and not a fixed width: 0x41 is padded to "0041", while 0x10ffff, the highest
// code point, takes six digits.
TEST(TextCodePointHex, WritesAtLeastFourUpperCaseDigits) {
  EXPECT_EQ(text::code_point_hex(0), "0000");
  EXPECT_EQ(text::code_point_hex(U'A'), "0041");
  EXPECT_EQ(text::code_point_hex(0xfb01), "FB01");
  EXPECT_EQ(text::code_point_hex(0x1f600), "1F600");
  EXPECT_EQ(text::code_point_hex(0x10ffff), "10FFFF");
}

}  // namespace
}  // namespace kavlo_local

#include "project/glyph_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/utf8.hpp"

namespace kavlo_local {
namespace {

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(GlyphFileNames, LongNamesAreCutBetweenCharactersAndStayUniqueWithinTheLimit) {
  const std::string cases[] = {
      "a" + repeated("é", 130),   // two-byte characters across the cut
      repeated("é", 130),         // the cut falls on the other byte
      "ab" + repeated("あ", 90),  // three bytes
      "a" + repeated("😀", 70),    // four bytes
      repeated("A", 300),         // escaped capitals double the length
  };
  for (const auto& name : cases) {
    std::set<std::string> taken;
    std::string first = glyph_names::file_name(name, taken);
    // The same name again (a case variant of it in a real font) must get a name of its own.
    std::string second = glyph_names::file_name(name, taken);
    for (const auto& file : {first, second}) {
      SCOPED_TRACE(file);
      EXPECT_TRUE(support::valid_utf8(file));
      EXPECT_LE(file.size(), 255u);
      EXPECT_TRUE(file.ends_with(".glif"));
    }
    EXPECT_NE(first, second);
  }
}

TEST(GlyphFileNames, ALongNameThatIsNotUtf8IsCutAtTheLimitNotEmptied) {
  // Stray continuation bytes only: walking back to a character's start would find none.
  const std::string name(300, '\x8e');
  std::set<std::string> taken;
  const std::string file = glyph_names::file_name(name, taken);
  EXPECT_LE(file.size(), 255u);
  // At most a character's three continuation bytes short of the 250 the suffix leaves.
  EXPECT_EQ(file, name.substr(0, 247) + ".glif");
}

TEST(GlyphFileNames, FollowTheUserNameConvention) {
  struct Case {
    const char* glyph;
    const char* file;
  } const cases[] = {
      {"a", "a.glif"},
      {"A", "A_.glif"},
      {".notdef", "_notdef.glif"},
      {"con", "_con.glif"},
      {"a:b", "a_b.glif"},
      {"T_H", "T__H_.glif"},
      {"aux.alt", "_aux.alt.glif"},
  };
  for (const auto& c : cases) {
    std::set<std::string> taken;
    EXPECT_EQ(glyph_names::file_name(c.glyph, taken), c.file) << c.glyph;
  }
  std::set<std::string> taken;
  EXPECT_EQ(glyph_names::file_name("a", taken), "a.glif");
  EXPECT_EQ(glyph_names::file_name("A", taken), "A_.glif");
  // Unique without regard to case: "A_" and "a_" would share a file on such file systems.
  EXPECT_EQ(glyph_names::file_name("a_", taken), "a_000000000000001.glif");
}

}  // namespace
}  // namespace kavlo_local

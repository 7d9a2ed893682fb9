#include "import/font_kerning.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavlo_local {
namespace {

std::string u16(unsigned value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
}

// A GPOS header whose feature list is cut short: its count promises records past the table's
// end, where a "kern" tag must not be read.
TEST(FontKerning, FeatureRecordsPastTheTablesEndGiveNoKerning) {
  for (unsigned count : {1u, 2u, 0xffffu}) {
    const std::string gpos = u16(1) + u16(0) + u16(0) + u16(10) + u16(10) + u16(count) + "ke";
    font_model::Font font;
    font_kerning::read(gpos, "", {".notdef", "a"}, font);
    EXPECT_TRUE(font.kerning.empty()) << count;
    EXPECT_TRUE(font.groups.empty()) << count;
  }
}

}  // namespace
}  // namespace kavlo_local

/*
 * Tests parse_version and compare, the version reading and ordering of the updater. One ascending
 * list is compared pair by pair in both directions, build metadata is shown to be kept but not
 * ordered by, and a list of near misses has to be refused.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kavlo::update {
namespace {

// The list holds the places where comparing as text goes wrong: 0.1.9 is below 0.1.10, and 0.2.0-2
// below 0.2.0-10. Numeric pre-release parts sort below words, a longer list of parts above its own
// beginning, and the release above its pre-releases. The last major number is the largest that
// fits 64 bits.
TEST(Semver, OrdersByPrecedence) {
  // Each version orders strictly below the next.
  const std::vector<const char*> ascending = {
      "0.1.9",       "0.1.10",        "0.1.39",
      "0.2.0-0",     "0.2.0-2",       "0.2.0-10",
      "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta",
      "0.2.0-beta",  "0.2.0-beta.2",  "0.2.0-beta.11",
      "0.2.0-rc.1",  "0.2.0",         "1.0.0",
      "1.10.0",      "2.0.0",         "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    auto a = parse_version(ascending[i]);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(compare(*a, *a), std::strong_ordering::equal) << ascending[i];
    // Compares with every later entry, not just the next, so the order also has to hold across the
    // list: 18 versions make 153 pairs.
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      auto b = parse_version(ascending[j]);
      ASSERT_TRUE(b) << b.error();
      EXPECT_EQ(compare(*a, *b), std::strong_ordering::less)
          << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater)
          << ascending[j] << " > " << ascending[i];
    }
  }
}

TEST(Semver, BuildMetadataTakesNoPartInOrdering) {
  auto plain = parse_version("1.2.3-rc.1");
  auto built = parse_version("1.2.3-rc.1+build.5.x-y");
  ASSERT_TRUE(plain && built);
  EXPECT_EQ(built->build, "build.5.x-y");
  EXPECT_EQ(compare(*plain, *built), std::strong_ordering::equal);
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
  // 18446744073709551616 is one more than 64 bits can hold and has to be refused, not wrapped
  // round to 0.
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "v1.2.3",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-",
                           "1.2.3-01",
                           "1.2.3-a..b",
                           "1.2.3+",
                           "1.2.3+a..b",
                           "1.2.3-a_b",
                           " 1.2.3",
                           "1.2.3 ",
                           "1.-2.3",
                           "1.2.3-rc+",
                           "18446744073709551616.0.0",
                           "1.2.x",
                           "1..3"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
  // A leading zero is allowed in build metadata, and a lone zero anywhere.
  EXPECT_TRUE(parse_version("0.0.0-0+001"));
}

}  // namespace
}  // namespace kavlo::update

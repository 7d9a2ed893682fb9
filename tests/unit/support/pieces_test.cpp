#include "support/pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::Pieces;

TEST(Pieces, TakesAcrossPieceBoundariesInOrderAndLetsGoOfWhatWasTaken) {
  const std::vector<std::string> arrived = {"ab", "", "cdefg", "h", "ijklmnop"};
  const std::string whole = "abcdefghijklmnop";
  for (std::size_t capacity : {1u, 2u, 3u, 7u, 16u, 64u}) {
    SCOPED_TRACE(capacity);
    Pieces pieces;
    for (const auto& piece : arrived) pieces.append(piece);
    ASSERT_EQ(pieces.size(), whole.size());
    std::string taken;
    std::string buffer(capacity, '\0');
    while (std::size_t n = pieces.take(buffer.data(), capacity)) {
      taken.append(buffer, 0, n);
      EXPECT_EQ(pieces.size(), whole.size() - taken.size());
      EXPECT_EQ(pieces.joined(), whole.substr(taken.size()));  // the rest, partly taken piece included
    }
    EXPECT_EQ(taken, whole);
    EXPECT_TRUE(pieces.empty());
  }
}

}  // namespace

/*
 * Checks that two paths count as the same when their components match as text, whatever repeated
 * slashes or "." parts they contain.
 */
#include <gtest/gtest.h>

#include "local/open_project.hpp"

namespace kavlo {
namespace {

TEST(SamePath, ComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Nothing is resolved or folded: ".." stays a component of its own, and letter case counts.
  const Case cases[] = {
      {"/fonts/Sans.ufo", "/fonts/Sans.ufo", true},
      {"/fonts/Sans.ufo", "/fonts/Sans.ufo/", true},
      {"/fonts/Sans.ufo", "/fonts//Sans.ufo", true},
      {"/fonts/Sans.ufo", "//fonts/./Sans.ufo//", true},
      {"/fonts/Sans.ufo", "/fonts/sans.ufo", false},
      {"/fonts/Sans.ufo", "/fonts/x/../Sans.ufo", false},
      {"/fonts/Sans.ufo", "fonts/Sans.ufo", false},
      {"/fonts/Sans.ufo", "/fonts/Sans.ufo.bak", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local::same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // The comparison must not depend on the order of its arguments.
    EXPECT_EQ(local::same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace kavlo

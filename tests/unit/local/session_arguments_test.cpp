/*
 * Checks the argument list that local::session_arguments builds from a program path, session
 * options and a project path, comparing whole lists so that order counts as much as content.
 */
#include <gtest/gtest.h>

#include "local/runtime_process.hpp"

namespace {

using Args = std::vector<std::string>;

TEST(SessionArguments, FollowTheRequestKind) {
  struct Case {
    const char* kind;
    local::SessionOptions options;
    Args expected;
  };
  // Chosen options come first, then project, port and stdin flags in a fixed order.
  // --open-existing is there only while both charset and source are unset, so a destination alone
  // keeps it and a charset alone removes it.
  const Case cases[] = {
      {"open existing", {}, {"--open-existing", "--project", "P", "--port", "0", "--parent-stdin"}},
      {"new UFO",
       {.destination = "new", .charset = "latin"},
       {"--destination", "new", "--charset", "latin", "--project", "P", "--port", "0",
        "--parent-stdin"}},
      {"import into a new UFO",
       {.destination = "1700000000000000001", .source = "/in/A.otf"},
       {"--destination", "1700000000000000001", "--import-file", "/in/A.otf", "--project", "P",
        "--port", "0", "--parent-stdin"}},
      {"import a family",
       {.source = "/in/A.glyphs"},
       {"--import-file", "/in/A.glyphs", "--project", "P", "--port", "0", "--parent-stdin"}},
      {"destination alone still opens",
       {.destination = "new"},
       {"--open-existing", "--destination", "new", "--project", "P", "--port", "0",
        "--parent-stdin"}},
      {"values stay separate arguments",
       {.charset = "--port"},
       {"--charset", "--port", "--project", "P", "--port", "0", "--parent-stdin"}},
  };
  for (const auto& c : cases) {
    // The program path is the first argument, so the table lists only what follows it.
    Args expected = {"/opt/kavlo-local"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(local::session_arguments("/opt/kavlo-local", c.options, "P"), expected) << c.kind;
  }
}

}  // namespace

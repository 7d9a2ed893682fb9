/*
 * Checks how the options of a session become the argument list of the local process. The rows fix
 * the order: the open flag if any, the destination, the charset or import file, then the project,
 * port 0 and the parent-stdin flag.
 */
#include <gtest/gtest.h>

#include "local/runtime_process.hpp"
#include "support/runtime_protocol.hpp"

namespace protocol = support::runtime_protocol;

namespace kavlo {
namespace {

using Args = std::vector<std::string>;

TEST(SessionArguments, FollowTheRequestKind) {
  struct Case {
    const char* kind;
    local::SessionOptions options;
    Args expected;
  };
  // The open flag appears exactly when neither charset nor source is set, so a destination alone
  // does not remove it. A value that looks like an option, such as the charset "--port", stays one
  // element after its flag.
  const Case cases[] = {
      {"open existing",
       {},
       {protocol::kOpenExisting, protocol::kProject, "P", protocol::kPort, "0",
        protocol::kParentStdin}},
      {"new UFO",
       {.destination = "new", .charset = "latin"},
       {protocol::kDestination, "new", protocol::kCharset, "latin", protocol::kProject, "P",
        protocol::kPort, "0", protocol::kParentStdin}},
      {"import into a new UFO",
       {.destination = "1700000000000000001", .source = "/in/A.otf"},
       {protocol::kDestination, "1700000000000000001", protocol::kImportFile, "/in/A.otf",
        protocol::kProject, "P", protocol::kPort, "0", protocol::kParentStdin}},
      {"import a family",
       {.source = "/in/A.glyphs"},
       {protocol::kImportFile, "/in/A.glyphs", protocol::kProject, "P", protocol::kPort, "0",
        protocol::kParentStdin}},
      {"destination alone still opens",
       {.destination = "new"},
       {protocol::kOpenExisting, protocol::kDestination, "new", protocol::kProject, "P",
        protocol::kPort, "0", protocol::kParentStdin}},
      {"values stay separate arguments",
       {.charset = "--port"},
       {protocol::kCharset, "--port", protocol::kProject, "P", protocol::kPort, "0",
        protocol::kParentStdin}},
  };
  for (const auto& c : cases) {
    // The program path comes first in each list, so the rows leave it out.
    Args expected = {"/opt/kavlo-local"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(local::session_arguments("/opt/kavlo-local", c.options, "P"), expected) << c.kind;
  }
}

}  // namespace
}  // namespace kavlo

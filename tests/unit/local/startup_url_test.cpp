/*
 * Checks how the shell reads the first line the local process prints. An announcement yields the
 * address, a refusal is passed on as the error text, and anything else is quoted as an unexpected
 * response. The last test feeds startup_url with lines made by the runtime's own protocol
 * functions, so that writer and reader cannot drift apart.
 */
#include <gtest/gtest.h>

#include "local/runtime_process.hpp"
#include "support/runtime_protocol.hpp"

namespace kavlo {
namespace {

constexpr const char* kInvalid = "The local process returned an invalid address.";

struct Case {
  const char* line;
  bool accepted;
  const char* expected;  // the URL when accepted, else the error text
};

TEST(StartupUrl, InterpretsTheFirstLine) {
  // The prefix must match exactly, including its case and the space after the colon, with nothing
  // before it; spaces around the address are dropped. A refusal needs its colon but no reason.
  const Case cases[] = {
      {"Kavlo local prototype:    http://127.0.0.1:5173/  ", true, "http://127.0.0.1:5173/"},
      {"Kavlo local prototype: http://127.0.0.1:41000/", true, "http://127.0.0.1:41000/"},
      {"Kavlo local prototype: http://127.0.0.1:5173", true, "http://127.0.0.1:5173"},
      {"Kavlo local prototype: http://localhost:5173/", false, kInvalid},
      {"Kavlo local prototype: http://[::1]:5173/", false, kInvalid},
      {"Kavlo local prototype: https://127.0.0.1:5173/", false, kInvalid},
      {"Kavlo local prototype: http://127.0.0.1/", false, kInvalid},
      {"Kavlo local prototype: http://127.0.0.1:80/", false, kInvalid},
      {"Kavlo local prototype: http://127.0.0.1:5173/editor", false, kInvalid},
      {"Kavlo local prototype: http://127.0.0.1:5173/?token=1", false, kInvalid},
      {"Kavlo local prototype: http://127.0.0.1:5173/?", false, kInvalid},
      {"Project could not be opened: fontinfo.plist is missing", false,
       "Project could not be opened: fontinfo.plist is missing"},
      {"Project could not be created: the folder exists", false,
       "Project could not be created: the folder exists"},
      {"Project could not be opened:", false, "Project could not be opened:"},
      {"kavlo local prototype: http://127.0.0.1:5173/", false,
       "Unexpected response from the local process: kavlo local prototype: "
       "http://127.0.0.1:5173/"},
      {" Kavlo local prototype: http://127.0.0.1:5173/", false,
       "Unexpected response from the local process:  Kavlo local prototype: "
       "http://127.0.0.1:5173/"},
      {"Kavlo local prototype:http://127.0.0.1:5173/", false,
       "Unexpected response from the local process: Kavlo local prototype:http://127.0.0.1:5173/"},
      {"Project could not be opened", false,
       "Unexpected response from the local process: Project could not be opened"},
      {"", false, "Unexpected response from the local process: "},
  };
  for (const auto& c : cases) {
    auto url = local::startup_url(c.line);
    // Stops on a mismatch, because the next line reads the value or the error according to the
    // expected outcome.
    ASSERT_EQ(url.has_value(), c.accepted) << c.line;
    EXPECT_EQ(c.accepted ? url->text : url.error(), c.expected) << c.line;
  }
}

TEST(StartupUrl, PassesTheParserTextForAnUnparsableAddress) {
  // The address is empty, lacks a scheme, or has a port above 65535, so none of the three parses
  // as a URL.
  for (const char* line : {"Kavlo local prototype: ", "Kavlo local prototype: 127.0.0.1:5173",
                           "Kavlo local prototype: http://127.0.0.1:99999/"}) {
    auto url = local::startup_url(line);
    ASSERT_FALSE(url) << line;
    EXPECT_FALSE(url.error().empty()) << line;
    EXPECT_NE(url.error(), kInvalid) << line;
    EXPECT_EQ(url.error().find("Unexpected response"), std::string::npos) << line;
  }
}

// What the runtime prints is what the shell accepts: the address for any port, and a refusal
// with its reason on one line, whatever breaks the reason held.
TEST(StartupUrl, ReadsTheLinesTheRuntimeWrites) {
  namespace protocol = support::runtime_protocol;
  for (const uint16_t port : {1, 5173, 65535}) {
    std::string line = protocol::announcement(port);
    ASSERT_TRUE(line.ends_with('\n')) << line;
    // startup_url takes the line without its newline.
    line.pop_back();
    auto url = local::startup_url(line);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->url.port, port);
  }
  for (const std::string_view refusal : {protocol::kNotCreated, protocol::kNotOpened}) {
    std::string line = protocol::refusal_line(refusal, "a reason\nover\r\nlines");
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    line.pop_back();
    auto url = local::startup_url(line);
    ASSERT_FALSE(url);
    // Each break character becomes one space, so "\n" leaves one and "\r\n" leaves two.
    EXPECT_EQ(url.error(), std::string(refusal) + " a reason over  lines");
  }
}

}  // namespace
}  // namespace kavlo

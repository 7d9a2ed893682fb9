// The build's reading of KAVLO_UPDATE_PUBKEY: keys made by minisign itself, in the forms a
// publisher might paste.

#include <gtest/gtest.h>

#include <string>

#include "minisign_tool.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo {
namespace {

TEST(UpdateKeyCheck, AcceptsTheWholeKeyFileAndRefusesWhatTheProgramCouldNotRead) {
  MinisignKey key;
  const std::string file = key.public_key();
  // What minisign -G prints on the terminal: the second line of the file.
  std::string key_line = file.substr(file.find('\n') + 1);
  while (key_line.ends_with('\n')) key_line.pop_back();
  struct Case {
    std::string what;
    std::string configured;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"the key file in Base64", key.public_key_base64(), 0, ""},
      {"the key line alone", key_line, 1, "the key line alone"},
      {"the key line in Base64", base64(key_line), 1, "must have 2 lines"},
      {"the key file as text", file, 1, "not valid Base64"},
      {"nothing", "", 1, "must have 2 lines"},
  };
  auto dir = *support::TempDir::create("kavlo-key-check-");
  for (const auto& c : cases) {
    const auto configured = dir.path() / "key.txt";
    ASSERT_TRUE(support::write_file(configured, c.configured));
    auto run = support::run_captured({KAVLO_TEST_KEY_CHECK, configured.string()});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status, c.status) << c.what << ": " << run->err;
    if (c.status == 0) continue;
    EXPECT_NE(run->err.find(c.said), std::string::npos) << c.what << ": " << run->err;
    // The refusal says what to configure instead.
    EXPECT_NE(run->err.find("base64 -w0 release.pub"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace kavlo

#include <gtest/gtest.h>

#include "cloud/scheme.hpp"
#include "cloud/session.hpp"
#include "cloud/transport.hpp"

namespace kavlo {
namespace {

TEST(CloudRules, OwnsOnlyThePageOriginWhateverThePath) {
  struct Case {
    std::string url;
    bool owned;
  };
  const std::vector<Case> cases = {
      {"kavlo-cloud://localhost", true},
      {"kavlo-cloud://localhost/edit/p?x=1#y", true},
      {"kavlo-cloud://LOCALHOST/", false},
      {"kavlo-cloud://localhost:80/", false},
      {"kavlo-cloud://localhost:1/", false},
      {"kavlo-cloud://user@localhost/", false},
      {"kavlo-cloud://:secret@localhost/", false},
      {"kavlo-cloud://127.0.0.1/", false},
      {"kavlo-cloud://localhost.example/", false},
      {"kavlo-editor://localhost/", false},
      {"https://localhost/", false},
      {"/edit/p", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::owns(c.url), c.owned) << c.url;
}

TEST(CloudRules, UidsAreShortPlainNames) {
  EXPECT_TRUE(cloud::valid_uid("a"));
  EXPECT_TRUE(cloud::valid_uid("Az09-_"));
  EXPECT_TRUE(cloud::valid_uid(std::string(64, 'x')));
  for (const std::string& uid :
       {std::string(), std::string(65, 'x'), std::string("p.one"), std::string("p/one"),
        std::string("p one"), std::string("é"), std::string("p\0", 2)}) {
    EXPECT_FALSE(cloud::valid_uid(uid)) << uid;
  }
}

TEST(CloudRules, StreamTextIsRepairedAndTrimmedOfUnicodeSpace) {
  EXPECT_EQ(cloud::stream_text("\xC2\xA0\xE3\x80\x80 token \t\r\n\xE2\x80\xA8"), "token");
  EXPECT_EQ(cloud::stream_text("\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(cloud::stream_text(" a b "), "a b");
  EXPECT_EQ(cloud::stream_text(" \n "), "");
}

TEST(CloudRules, StatusTextsCarryTheStandardReasonPhrase) {
  EXPECT_EQ(cloud::status_text(503), "503 Service Unavailable");
  EXPECT_EQ(cloud::status_text(401), "401 Unauthorized");
  EXPECT_EQ(cloud::status_text(422), "422 Unprocessable Entity");
  EXPECT_EQ(cloud::status_text(599), "599 <unknown status code>");
  EXPECT_EQ(cloud::status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace kavlo

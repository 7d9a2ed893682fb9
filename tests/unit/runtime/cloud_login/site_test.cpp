/*
 * Checks which cloud addresses the runtime accepts and how it uses them. parse reduces the text to
 * a site whose key is its origin, address builds the URL of a call from that site, and read takes
 * the text from a file under the runtime's folder.
 */
#include "cloud_login/site.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace kavlo_local::site {
namespace {

TEST(Site, AcceptsHttpsAndPlainHttpOnlyToThisMachine) {
  struct Case {
    const char* text;
    const char* key;  // empty: refused with `error`
    const char* error;
  };
  const Case cases[] = {
      {"https://cloud.kavlo.app", "https://cloud.kavlo.app", ""},
      {"\n\n  https://cloud.kavlo.app/some/path?x=1#f \n", "https://cloud.kavlo.app", ""},
      {"https://cloud.kavlo.app:8443/", "https://cloud.kavlo.app:8443", ""},
      {"https://cloud.kavlo.app:443/", "https://cloud.kavlo.app", ""},
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000", ""},
      {"http://localhost:4000/", "http://localhost:4000", ""},
      {"http://[::1]:4000", "http://[::1]:4000", ""},
      {"http://cloud.kavlo.app", "", kInvalidSite},
      {"http://127.0.0.2:4000", "", kInvalidSite},
      {"http://localhost.example.com", "", kInvalidSite},
      {"ftp://127.0.0.1", "", kInvalidSite},
      {"ws://localhost:4000", "", kInvalidSite},
  };
  for (const Case& each : cases) {
    auto site = parse(each.text);
    if (*each.key) {
      ASSERT_TRUE(site) << each.text << ": " << site.error();
      EXPECT_EQ(site->key, each.key) << each.text;
    } else {
      ASSERT_FALSE(site) << each.text;
      EXPECT_EQ(site.error(), each.error) << each.text;
    }
  }
  // Not a URL at all: the parser's own text.
  for (const char* text : {"", "cloud.kavlo.app", "/relative"}) {
    auto site = parse(text);
    ASSERT_FALSE(site) << text;
    EXPECT_FALSE(site.error().empty()) << text;
    EXPECT_NE(site.error(), kInvalidSite) << text;
  }
}

// The path, query and fragment of the site's own address do not reach the calls: "/base/?q=1#top"
// leaves no trace.
TEST(Site, CallsGoToTheSitesOriginWithTheirOwnPathAndQuery) {
  auto site = parse("https://cloud.kavlo.app:8443/base/?q=1#top");
  ASSERT_TRUE(site);
  EXPECT_EQ(address(*site, "/oauth/token"), "https://cloud.kavlo.app:8443/oauth/token");
  EXPECT_EQ(address(*site, "/oauth/authorize", "a=1&b=2"),
            "https://cloud.kavlo.app:8443/oauth/authorize?a=1&b=2");
}

TEST(Site, IsReadFromTheFileBesideTheRuntime) {
  auto dir = support::TempDir::create("kavlo-site-");
  ASSERT_TRUE(dir);
  auto missing = read(dir->path());
  ASSERT_FALSE(missing);
  // The message must name the file that is missing.
  EXPECT_NE(missing.error().find("desktop-site"), std::string::npos) << missing.error();

  // An ofstream creates files but not folders, so this one has to exist first.
  std::filesystem::create_directories(dir->path() / "_internal");
  std::ofstream(dir->path() / kSiteFile) << "  http://127.0.0.1:5555/\n";
  auto site = read(dir->path());
  ASSERT_TRUE(site) << site.error();
  EXPECT_EQ(site->key, "http://127.0.0.1:5555");

  // Opening the file again truncates it. The byte 0xFF is not valid UTF-8, and the error must say
  // so instead of calling the site invalid.
  std::ofstream(dir->path() / kSiteFile) << "http://127.0.0.1:5555/\xff\n";
  auto garbled = read(dir->path());
  ASSERT_FALSE(garbled);
  EXPECT_NE(garbled.error().find("UTF-8"), std::string::npos) << garbled.error();
}

}  // namespace
}  // namespace kavlo_local::site

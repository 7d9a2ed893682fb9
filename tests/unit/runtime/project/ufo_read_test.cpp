/*
 * Writes small UFO folders by hand and reads them back, to pin down how name fields of the wrong
 * type are reported. Each case goes through the plain reader for the exact message and through
 * opening the project, which must fail as well. A correct font at the end shows that the
 * hand-written folder itself is readable, so the failures come from the field under test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "project/project.hpp"
#include "project/ufo.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
         "\n</plist>\n";
}

// A minimal UFO 3 whose fontinfo.plist holds `info` (the body of its dict).
fs::path write_ufo(const fs::path& folder, const std::string& info) {
  // The inner folder comes first because glyphs/contents.plist is written into it; this also
  // creates `folder` itself.
  fs::create_directories(folder / "glyphs");
  const std::pair<fs::path, std::string> files[] = {
      {"metainfo.plist",
       plist("<dict><key>creator</key><string>test</string><key>formatVersion</key>"
             "<integer>3</integer></dict>")},
      {"fontinfo.plist", plist("<dict>" + info + "</dict>")},
      {"layercontents.plist",
       plist("<array><array><string>public.default</string><string>glyphs</string></array>"
             "</array>")},
      {"glyphs/contents.plist", plist("<dict/>")},
  };
  for (const auto& [name, text] : files) EXPECT_TRUE(support::write_file(folder / name, text));
  return folder;
}

TEST(UfoRead, ANameOfAnotherTypeIsAClearErrorNamingFileAndKey) {
  auto dir = *support::TempDir::create("kavlo-ufo-read-");
  struct Case {
    const char* info;
    const char* key;
  } const cases[] = {
      {"<key>familyName</key><integer>3</integer>", "familyName"},
      {"<key>familyName</key><array><string>Sans</string></array>", "familyName"},
      {"<key>familyName</key><string>Sans</string><key>styleName</key><dict/>", "styleName"},
      {"<key>styleName</key><true/>", "styleName"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case a folder of its own, F1.ufo to F4.ufo, so no file of an earlier
    // case is read.
    fs::path ufo = write_ufo(dir.path() / ("F" + std::to_string(++n) + ".ufo"), c.info);
    auto read = ufo::read(ufo);
    ASSERT_FALSE(read) << c.info;
    EXPECT_EQ(read.error(), (ufo / "fontinfo.plist").string() + ": " + c.key + " is not a string");
    EXPECT_FALSE(project::open(ufo));
  }
  auto fine =
      ufo::read(write_ufo(dir.path() / "Fine.ufo", "<key>styleName</key><string>Bold</string>"));
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->style_name, "Bold");
  // A missing familyName is not an error; it reads as an empty string.
  EXPECT_EQ(fine->family_name, "");
}

}  // namespace
}  // namespace kavlo_local

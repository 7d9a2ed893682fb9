// Glyph and property list files read and written back unchanged: what the runtime writes when
// nothing changed is byte for byte what it read, unknown parts included.

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <filesystem>

#include "files/files.hpp"
#include "project/glif.hpp"
#include "project/plist.hpp"

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;
// The macro must expand to the fixture folder's path when this is compiled.
const fs::path kFixtures = KAVLO_FONT_FIXTURES;

TEST(GlifRoundTrip, EveryFixtureFileWritesBackByteForByte) {
  size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
    // The walk also yields folders, and a UFO is itself a folder, so anything but a regular file
    // is passed over before its extension is looked at.
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    if (extension != ".glif" && extension != ".plist") continue;
    SCOPED_TRACE(entry.path().string());
    std::string bytes = files::read(entry.path()).value();
    if (extension == ".glif") {
      auto glyph = glif::read_text(bytes, entry.path().string());
      ASSERT_TRUE(glyph) << glyph.error();
      EXPECT_EQ(glif::write(*glyph), bytes);
    } else {
      auto value = plist::read_text(bytes, entry.path().string());
      ASSERT_TRUE(value) << value.error();
      EXPECT_EQ(plist::write(*value), bytes);
    }
    ++checked;
  }
  // Without this an empty or wrong fixture folder would pass with nothing compared; at least 11
  // files have to be checked.
  EXPECT_GT(checked, 10u);
}

// Puts unknown attributes on the glyph, anchor, component, contour and point, and unknown elements
// both inside the outline and at the end of the glyph. The whole text is compared, so their
// places, the indentation and number forms such as "-0.125" count too.
TEST(GlifRoundTrip, KeepsWhatTheModelDoesNotKnow) {
  const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<glyph name="a" format="2" org.example.flag="yes">
  <advance width="500"/>
  <image fileName="sketch.png" xScale="0.5" yOffset="-20" color="1,1,1,0.5"/>
  <anchor x="250" y="500" name="top" org.example.kind="mark"/>
  <outline>
    <component base="b" xyScale="0.25" org.example.tag="x"/>
    <contour identifier="c1" org.example.open="no">
      <point x="0" y="0" type="move" org.example.weight="3"/>
      <point x="10.5" y="-0.125" type="line"/>
    </contour>
    <org.example.hint kind="stem">keep me</org.example.hint>
  </outline>
  <lib>
    <dict>
    	<key>org.example.when</key>
    	<date>2026-01-31T12:00:00Z</date>
    </dict>
  </lib>
  <org.example.extra value="kept"/>
</glyph>
)";
  glif::Version version;
  auto glyph = glif::read_text(text, "a.glif", &version);
  ASSERT_TRUE(glyph) << glyph.error();
  EXPECT_TRUE(version.writable());
  EXPECT_EQ(glif::write(*glyph), text);
  // A property list date has no JSON counterpart, so the lib holds it as an object with the text
  // under "$date". That keeps it apart from a plain string and lets it be written as a date again.
  EXPECT_EQ(glyph->lib["org.example.when"]["$date"], "2026-01-31T12:00:00Z");
}

// XML without a declared encoding is read as UTF-8, so all three openings mean the same
// characters. Writing "é" as a numeric character reference would still be valid XML but would
// change the bytes, which is why the literal text is searched for.
TEST(GlifRoundTrip, KeptPartsKeepTheirCharactersWhateverTheFileDeclared) {
  for (const char* declaration :
       {"", R"(<?xml version="1.0"?>)", R"(<?xml version="1.0" encoding="UTF-8"?>)"}) {
    SCOPED_TRACE(declaration);
    const std::string text = std::string(declaration) +
                             "<glyph name=\"a\" format=\"2\"><outline>"
                             "<org.example.note text=\"é😀\">ü</org.example.note>"
                             "</outline></glyph>";
    auto glyph = glif::read_text(text, "a.glif");
    ASSERT_TRUE(glyph) << glyph.error();
    const std::string written = glif::write(*glyph);
    EXPECT_NE(written.find(R"(<org.example.note text="é😀">ü</org.example.note>)"),
              std::string::npos)
        << written;
    // The input is all on one line, so the first output is not compared with it. Instead the
    // output must be stable: reading and writing it once more changes nothing.
    auto again = glif::read_text(written, "a.glif");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(glif::write(*again), written);
  }
}

// Reading and writing have separate limits. Each of these glyphs is read without an error, but
// only format 2 with no minor version is reported as writable, so a caller has to ask `version`
// before writing back.
TEST(GlifRoundTrip, TellsFormatsItDoesNotWrite) {
  for (const auto& [declared, writable] :
       {std::pair{R"(format="2")", true}, std::pair{R"(format="1")", false},
        std::pair{R"(format="2" formatMinor="1")", false}, std::pair{R"(format="3")", false}}) {
    SCOPED_TRACE(declared);
    glif::Version version;
    std::string text = std::string("<glyph name=\"a\" ") + declared + "><advance width=\"1\"/></glyph>";
    ASSERT_TRUE(glif::read_text(text, "a.glif", &version));
    EXPECT_EQ(version.writable(), writable);
  }
}

TEST(PlistValues, KeepTheirFormWhereTheyAgree) {
  auto before = plist::read_text(
      R"(<plist version="1.0"><dict><key>b</key><real>12.0</real><key>a</key><integer>3</integer></dict></plist>)",
      "x.plist");
  ASSERT_TRUE(before);
  // A page sends 12 back for 12.0, and its keys sorted: the real stays a real and the keys keep
  // their order; a changed value takes the new kind, a new key comes last.
  plist::Value sent = {{"a", 4.5}, {"b", 12}, {"c", true}};
  // Compared as text because 12 and 12.0 are equal as numbers, and because the text shows the
  // order of the keys.
  EXPECT_EQ(plist::keep_form(sent, *before).dump(), R"({"b":12.0,"a":4.5,"c":true})");
}

// For a repeated key the place comes from the first occurrence and the value from the last: z is
// given as 1 and then 3, and ends up first with 3.
TEST(PlistValues, ADictKeepsItsOrderAndAKeyGivenTwiceKeepsItsFirstPlace) {
  auto read = plist::read_text(
      R"(<plist version="1.0"><dict><key>z</key><integer>1</integer><key>a</key><integer>2</integer>)"
      R"(<key>z</key><integer>3</integer><key>m</key><integer>4</integer></dict></plist>)",
      "x.plist");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->dump(), R"({"z":3,"a":2,"m":4})");
}

}  // namespace
}  // namespace kavlo_local

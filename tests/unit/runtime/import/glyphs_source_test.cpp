// Glyphs sources read into the font model: both format generations, packages, master counts,
// and broken sources refused with a reason.

#include "import/glyphs_source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "import/font_sniff.hpp"
#include "import/glyphs_family.hpp"
#include "project/glif.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;

// The build defines the macro as the directory that holds the TestSans and TwoMasters sources.
const fs::path kFixtures = KAVLO_GLYPHS_FIXTURES;

// Parent directories are made on the way, so a test can write into a package that does not exist
// yet. An existing file is replaced, which the tests use to break a glyph or to reuse one path for
// many cases. Binary mode keeps line ends as written, and the stream closes with the statement, so
// the text can be read back at once.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Everything the model holds, as text, so a difference shows where it is.
std::string dump(const font_model::Font& font) {
  // One line holds the names, units per em and four vertical metrics; the glyphs follow as glif
  // text in font order, so two fonts with the same glyphs in another order give different dumps.
  std::string text =
      font.family_name + " / " + font.style_name + " / " + glif::number_text(font.units_per_em) +
      " / " + glif::number_text(font.metrics.ascender) + " " +
      glif::number_text(font.metrics.descender) + " " + glif::number_text(font.metrics.cap_height) +
      " " + glif::number_text(font.metrics.x_height) + "\n";
  for (const auto& glyph : font.glyphs) text += glif::write(glyph);
  return text;
}

// Wraps a body in the fixed first and last lines of a glif. The tests compare whole strings, so
// indentation and line breaks in the body count, and a raw string for it starts right after its
// opening parenthesis.
std::string glif_text(const std::string& name, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyph name=\"" + name +
         "\" format=\"2\">\n" + body + "</glyph>\n";
}

// Reads a format 2 file and compares each of its six glyphs with complete glif text, so an extra
// point, attribute or code point fails as surely as a missing one.
TEST(GlyphsSourceTest, ReadsTheMasterLayerOfFormat2) {
  auto font = glyphs_source::read(kFixtures / "TestSans-2.glyphs");
  ASSERT_TRUE(font) << font.error();
  EXPECT_EQ(font->family_name, "Test Sans");
  EXPECT_EQ(font->style_name, "Bold Condensed");
  EXPECT_EQ(font->units_per_em, 2048);
  EXPECT_EQ(font->metrics.ascender, 810);
  EXPECT_EQ(font->metrics.descender, -190);
  EXPECT_EQ(font->metrics.cap_height, 690);
  EXPECT_EQ(font->metrics.x_height, 480);
  // Fatal, because the checks below index glyphs 0 to 5 directly.
  ASSERT_EQ(font->glyphs.size(), 6u);

  // Closed paths start with their last node; the bracket layer's width is not the advance.
  EXPECT_EQ(glif::write(font->glyphs[0]), glif_text("A", R"(  <advance width="600"/>
  <unicode hex="0041"/>
  <unicode hex="0391"/>
  <outline>
    <contour>
      <point x="500" y="0" type="line"/>
      <point x="100" y="0" type="line"/>
      <point x="300" y="700" type="line"/>
    </contour>
  </outline>
)"));
  // Twelve points make four cubic segments, each curve point taking the two untyped off-curve
  // points before it. The contour wraps around, so the first point's pair, (450,400) and
  // (350,500), stands at the end of the list. The 250.5 shows that fractions survive.
  EXPECT_EQ(glif::write(font->glyphs[1]), glif_text("O", R"(  <advance width="500"/>
  <unicode hex="004F"/>
  <outline>
    <contour>
      <point x="250" y="500" type="curve" smooth="yes"/>
      <point x="150" y="500"/>
      <point x="50" y="400"/>
      <point x="50" y="250" type="curve" smooth="yes"/>
      <point x="50" y="100"/>
      <point x="150" y="0"/>
      <point x="250" y="0" type="curve" smooth="yes"/>
      <point x="350" y="0"/>
      <point x="450" y="100"/>
      <point x="450" y="250.5" type="curve" smooth="yes"/>
      <point x="450" y="400"/>
      <point x="350" y="500"/>
    </contour>
  </outline>
)"));
  // Quadratic segments may have any number of off-curve points. In the first contour the starting
  // qcurve takes (200,200) from the end of the list. The second contour has no on-curve point at
  // all, and none may be added for it.
  EXPECT_EQ(glif::write(font->glyphs[2]), glif_text("q.tt", R"(  <advance width="300"/>
  <outline>
    <contour>
      <point x="100" y="200" type="qcurve"/>
      <point x="100" y="0" type="line"/>
      <point x="200" y="0"/>
      <point x="200" y="100" type="qcurve" smooth="yes"/>
      <point x="200" y="200"/>
    </contour>
    <contour>
      <point x="0" y="10"/>
      <point x="0" y="0"/>
      <point x="10" y="0"/>
      <point x="10" y="10"/>
    </contour>
  </outline>
)"));
  // An open path keeps its order and starts with a move.
  EXPECT_EQ(glif::write(font->glyphs[3]), glif_text("tilde", R"(  <advance width="400"/>
  <unicode hex="007E"/>
  <outline>
    <contour>
      <point x="50" y="250" type="move"/>
      <point x="150" y="300"/>
      <point x="250" y="300"/>
      <point x="350" y="250" type="curve"/>
    </contour>
  </outline>
)"));
  // Values equal to the identity are left out, so the plain "A" has only its base. The last
  // component is a quarter turn: x becomes 500 - y and y becomes x, which takes the point
  // (250,500) of "O" to (0,250).
  EXPECT_EQ(glif::write(font->glyphs[4]), glif_text("Agrave", R"(  <advance width="600"/>
  <unicode hex="00C0"/>
  <outline>
    <component base="A"/>
    <component base="tilde" xScale="0.5" yScale="0.5" xOffset="100" yOffset="720"/>
    <component base="O" xScale="0" xyScale="1" yxScale="-1" yScale="0" xOffset="500"/>
  </outline>
)"));
  // No layer for the master: name and unicodes only.
  EXPECT_EQ(glif::write(font->glyphs[5]), glif_text("space", R"(  <advance width="0"/>
  <unicode hex="0020"/>
)"));
}

// The format 2 reading, checked in full by the test above, is the reference here, so format 3
// needs no expected text of its own.
TEST(GlyphsSourceTest, Format3GivesTheSameFontAsFormat2) {
  auto format2 = glyphs_source::read(kFixtures / "TestSans-2.glyphs");
  auto format3 = glyphs_source::read(kFixtures / "TestSans-3.glyphs");
  ASSERT_TRUE(format2) << format2.error();
  ASSERT_TRUE(format3) << format3.error();
  EXPECT_EQ(dump(*format3), dump(*format2));
  // Quarter turns give exact matrices, so the dump's rounding hides nothing here.
  const auto& rotated = format3->glyphs[4].components[2];
  // These compare the fields themselves, not their text. A cosine of 90 degrees worked out in
  // floating point is about 6e-17 and would fail here, though it can look like 0 once rounded.
  EXPECT_EQ(rotated.xx, 0);
  EXPECT_EQ(rotated.xy, 1);
  EXPECT_EQ(rotated.yx, -1);
  EXPECT_EQ(rotated.yy, 0);
}

// Builds a package on disk and reads it back, first whole and then with one glyph file broken. The
// order list, the stray files and the glyphs left out of the list each have a check.
TEST(GlyphsSourceTest, ReadsPackagesInTheirGlyphOrder) {
  auto dir = support::TempDir::create("kavlo-glyphs-test-");
  ASSERT_TRUE(dir) << dir.error();
  fs::path package = dir->path() / "Packaged.glyphspackage";
  write_file(package / "fontinfo.plist", R"({
.formatVersion = 3;
familyName = Packaged;
fontMaster = (
{
id = m01;
name = Light;
}
);
unitsPerEm = 1000;
})");
  // A format 3 glyph with a single layer for master m01 from fontinfo.plist. Code points in this
  // format are decimal: 65 is "A", 98 is "b" and 48 is "zero".
  auto glyph = [](const std::string& name, const std::string& unicode) {
    return "{\nglyphname = " + name + ";\nlayers = (\n{\nlayerId = m01;\nwidth = 500;\n}\n);\n" +
           "unicode = " + unicode + ";\n}\n";
  };
  // The file name differs from the glyph's name, and the font must show the name given inside the
  // file.
  write_file(package / "glyphs" / "A_.glyph", glyph("A", "65"));
  write_file(package / "glyphs" / "b.glyph", glyph("b", "98"));
  write_file(package / "glyphs" / "zero.glyph", glyph("zero", "48"));
  // Has no .glyph extension, so it must be passed over; parsed as a glyph it would fail the
  // import.
  write_file(package / "glyphs" / "notes.txt", "not a glyph");
  // "missing" has no glyph file and must be ignored, while "b" is not listed and must still be
  // read, after the listed ones. The result is zero, A, b.
  write_file(package / "order.plist", "(\nzero,\nA,\nmissing\n)");
  write_file(package / "UIState.plist", "{displayStrings = (\"/A\");}");

  auto masters = glyphs_source::master_count(package);
  ASSERT_TRUE(masters) << masters.error();
  EXPECT_EQ(*masters, 1u);
  // Appending an empty name leaves a trailing separator, as a directory path may have. The path's
  // last component is then empty, and the package still has to be recognized.
  auto kind = font_sniff::inspect(package / "");
  ASSERT_TRUE(kind) << kind.error();
  EXPECT_EQ(*kind, font_sniff::ImportKind::kSingle);

  auto font = glyphs_source::read(package);
  ASSERT_TRUE(font) << font.error();
  EXPECT_EQ(font->family_name, "Packaged");
  EXPECT_EQ(font->style_name, "Light");
  ASSERT_EQ(font->glyphs.size(), 3u);
  EXPECT_EQ(font->glyphs[0].name, "zero");
  EXPECT_EQ(font->glyphs[1].name, "A");
  EXPECT_EQ(font->glyphs[2].name, "b");
  EXPECT_EQ(font->glyphs[2].unicodes, std::vector<char32_t>{U'b'});
  EXPECT_EQ(font->glyphs[2].advance, 500);

  // A broken glyph file is named in the error.
  write_file(package / "glyphs" / "b.glyph", "{glyphname = b; layers = (");
  auto broken = glyphs_source::read(package);
  ASSERT_FALSE(broken);
  // rfind with position 0 is a test for a prefix. The text has 26 characters, so the end of input
  // is reported at column 27. The path starts at the package's own name, without the temporary
  // directory above it.
  EXPECT_EQ(broken.error().rfind("Packaged.glyphspackage/glyphs/b.glyph: line 1, column 27:", 0),
            0u)
      << broken.error();
}

// Both formats (and the package form) of one two-master family: the Bold master comes first in the
// file, and the origin parameter makes Light the default; "Axis Location" maps design 40..160 to
// 300..700.
TEST(GlyphsSourceTest, AMultiMasterSourceReadsAsAFamilyInEitherFormat) {
  for (const char* file :
       {"TwoMasters-2.glyphs", "TwoMasters-3.glyphs", "TwoMasters.glyphspackage"}) {
    SCOPED_TRACE(file);
    auto family = glyphs_family::read(kFixtures / file);
    ASSERT_TRUE(family) << family.error();
    ASSERT_EQ(family->axes.size(), 1u);  // format 2's unused width and custom are left out
    const auto& axis = family->axes[0];
    EXPECT_EQ(axis.tag, "wght");
    EXPECT_EQ(axis.name, "Weight");
    // The limits are in user units. Light, at design 40, maps to 300, so the default is also the
    // minimum, even though Light is the second master in the file.
    EXPECT_EQ(std::vector<double>({axis.minimum, axis.default_value, axis.maximum}),
              std::vector<double>({300, 300, 700}));
    // Pairs run from user to design value, while the locations of masters and instances below are
    // design values. The instance at 100 is halfway from 40 to 160, which is 500 in user units.
    EXPECT_EQ(axis.map, (std::vector<std::pair<double, double>>{{300, 40}, {700, 160}}));

    ASSERT_EQ(family->masters.size(), 2u);
    const auto& bold = family->masters[0];
    const auto& light = family->masters[1];
    EXPECT_EQ(bold.location, std::vector<double>{160});
    EXPECT_EQ(light.location, std::vector<double>{40});
    EXPECT_EQ(bold.font.style_name, "Bold");
    EXPECT_EQ(light.font.family_name, "Duo Sans");
    EXPECT_EQ(bold.font.metrics.ascender, 720);
    EXPECT_EQ(light.font.metrics.x_height, 480);
    // Each master has its own layer of every glyph; the brace layer is not a master's.
    ASSERT_EQ(bold.font.glyphs.size(), 2u);
    EXPECT_EQ(bold.font.glyphs[0].advance, 660);
    EXPECT_EQ(light.font.glyphs[0].advance, 600);
    EXPECT_EQ(bold.font.glyphs[0].contours[0].points[0].x, 560);  // the last node starts
    EXPECT_EQ(light.font.glyphs[1].advance, 200);

    ASSERT_EQ(family->instances.size(), 2u);  // not format 3's variable-font settings
    EXPECT_EQ(family->instances[0].family_name, "Duo Sans");
    EXPECT_EQ(family->instances[0].style_name, "Regular");
    EXPECT_EQ(family->instances[0].location, std::vector<double>{100});
    // An instance can carry a family name of its own; the first one has the font's.
    EXPECT_EQ(family->instances[1].family_name, "Duo Sans Display");
    EXPECT_EQ(family->instances[1].location, std::vector<double>{160});
  }
}

// One count drives three answers: master_count gives the number, read refuses anything but a
// single master, and inspect tells a family from a file that cannot be imported.
TEST(GlyphsSourceTest, TheMasterCountDecidesBetweenUfoAndFamily) {
  auto dir = support::TempDir::create("kavlo-glyphs-test-");
  ASSERT_TRUE(dir) << dir.error();
  struct Case {
    const char* file;
    const char* text;
    size_t masters;
    const char* refusal;  // of a single UFO's import
  };
  // The second file has an extension in capitals and no glyph list, and its masters must be
  // counted all the same.
  const Case cases[] = {
      {"Family.glyphs", "{fontMaster = ({id = a;}, {id = b;}); glyphs = ();}", 2,
       "Family.glyphs has 2 masters; it imports as a family."},
      {"Upper.GLYPHS", "{fontMaster = ({id = a;}, {id = b;}, {id = c;});}", 3,
       "Upper.GLYPHS has 3 masters; it imports as a family."},
      {"Empty.glyphs", "{familyName = Empty;}", 0, "Empty.glyphs has no masters."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file);
    fs::path source = dir->path() / test.file;
    write_file(source, test.text);
    auto masters = glyphs_source::master_count(source);
    // Zero masters is a valid count and not an error; the refusal comes from read and inspect.
    ASSERT_TRUE(masters) << masters.error();
    EXPECT_EQ(*masters, test.masters);
    auto font = glyphs_source::read(source);
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error(), test.refusal);
    auto kind = font_sniff::inspect(source);
    // Without masters there is nothing to import either way, so inspect gives the same message as
    // read. With two or three it answers kFamily, although read refuses the file as a single font.
    if (test.masters == 0) {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error(), test.refusal);
    } else {
      ASSERT_TRUE(kind) << kind.error();
      EXPECT_EQ(*kind, font_sniff::ImportKind::kFamily);
    }
  }
}

TEST(GlyphsSourceTest, RefusesBrokenSourcesWithAReason) {
  auto dir = support::TempDir::create("kavlo-glyphs-test-");
  ASSERT_TRUE(dir) << dir.error();
  // Puts glyph text into a font with one master, "m". Text in top goes ahead of the master list
  // and is used to set the format version; without it the source is read as format 2.
  auto source = [](const std::string& glyphs, const std::string& top = "") {
    return "{" + top + "fontMaster = ({id = m;}); glyphs = (" + glyphs + ");}";
  };
  // The layer's id matches the master in source(), so its content is what gets read. A layer of
  // another id would not be the master's.
  auto layer = [](const std::string& content) {
    return "{glyphname = A; layers = ({layerId = m; " + content + "});}";
  };
  const std::string v3 = ".formatVersion = 3;";
  struct Case {
    std::string text;
    const char* error;
  };
  // Each case breaks one thing, and the error is the start of the expected message. Format 2 reads
  // code points as hexadecimal, so 110000 lies past the last one, 10FFFF; format 3 reads decimal,
  // so 65 passes and 0x41 does not. The number 1e999 is too large for a double. The open path has
  // its off-curve node first, so that message covers either end of a path.
  const Case cases[] = {
      {source(layer("paths = ({closed = 1; nodes = (\"1 2 BEZIER\");});")),
       "Broken.glyphs: glyph \"A\": unknown node type \"BEZIER\""},
      {source(layer("paths = ({closed = 1; nodes = (\"1 LINE\");});")),
       "Broken.glyphs: glyph \"A\": a node is malformed"},
      {source(layer("paths = ({closed = 1; nodes = (\"1 nan LINE\");});")),
       "Broken.glyphs: glyph \"A\": invalid number \"nan\""},
      {source(layer("shapes = ({closed = 1; nodes = ((1,2));});"), v3),
       "Broken.glyphs: glyph \"A\": a node is malformed"},
      {source(layer("paths = ({closed = 0; nodes = (\"1 2 OFFCURVE\", \"3 4 LINE\");});")),
       "Broken.glyphs: glyph \"A\": an open path ends in an off-curve node"},
      {source(layer("width = 1e999;")), "Broken.glyphs: glyph \"A\": width: invalid number"},
      {source(layer("paths = x;")), "Broken.glyphs: glyph \"A\": paths is not a list"},
      {source(layer("components = ({transform = \"{1, 0, 0, 1, 0, 0}\";});")),
       "Broken.glyphs: glyph \"A\": a component names no glyph"},
      {source(layer("components = ({name = B; transform = \"{1, 0, 0}\";});")),
       "Broken.glyphs: glyph \"A\": transform is malformed"},
      {source(layer("shapes = ({ref = B; pos = (1);});"), v3),
       "Broken.glyphs: glyph \"A\": pos is malformed"},
      {source("{glyphname = A; unicode = 110000;}"),
       "Broken.glyphs: glyph \"A\": invalid unicode \"110000\""},
      {source("{glyphname = A; unicode = (65, 0x41);}", v3),
       "Broken.glyphs: glyph \"A\": invalid unicode \"0x41\""},
      {source("{glyphname = A; layers = {};}"), "Broken.glyphs: glyph \"A\": layers is not a list"},
      {source("{glyphname = A;}, {glyphname = A;}"),
       "Broken.glyphs: the glyph name \"A\" appears twice"},
      {source("{unicode = 0041;}"), "Broken.glyphs: a glyph has no name"},
      {source("", ".formatVersion = 4;"), "Broken.glyphs: format version 4 is not supported"},
      {"{fontMaster = ({name = x;}); glyphs = ();}", "Broken.glyphs: the master has no id"},
      {"{fontMaster = ({id = m;}); glyphs = A;}", "Broken.glyphs: glyphs is not a list"},
      {"{fontMaster = x;}", "Broken.glyphs: fontMaster is not a list"},
      {"(a, b)", "Broken.glyphs: the font is not a dictionary"},
      {"{fontMaster = ({id = m;}); glyphs = ({glyphname = A;", "Broken.glyphs: line 1, column "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    // All cases share this path, each overwriting the last, so every message can begin with the
    // same file name.
    fs::path path = dir->path() / "Broken.glyphs";
    write_file(path, test.text);
    auto font = glyphs_source::read(path);
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error().rfind(test.error, 0), 0u) << font.error();
  }
  // A path that does not exist is refused as well, both as a single file and as a package
  // directory.
  EXPECT_FALSE(glyphs_source::read(dir->path() / "Missing.glyphs"));
  EXPECT_FALSE(glyphs_source::read(dir->path() / "Nothing.glyphspackage"));
}

}  // namespace
}  // namespace kavlo_local

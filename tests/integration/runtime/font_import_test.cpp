// kavlo-local --import-file: font files become a new UFO, variable fonts and collections a new
// family folder, checked against what FreeType reads from the same files.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "font_facts.hpp"
#include "runtime_session.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

using nlohmann::json;

// The tests read these installed fonts by absolute path and have no skip branch, so a machine
// without one of them reports failures.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
const fs::path kCantarellBold = "/usr/share/fonts/opentype/cantarell/Cantarell-Bold.otf";
const fs::path kInter = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

// What FreeType says of a font file: its glyph count and the advance of the glyph of each
// character asked for.
struct Reference {
  // Stays 0 when FreeType cannot open the file, so a count comparison with a real import then
  // fails.
  long glyphs = 0;
  std::map<char32_t, long> advances;
};

// Opens face 0 of the file and measures it. Any failure returns the counts gathered so far, zero
// and an empty map, instead of throwing; the library is released whether or not the face opened.
Reference reference(const fs::path& font, std::u32string characters) {
  Reference result;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return result;
  if (FT_New_Face(library, font.c_str(), 0, &face) == 0) {
    result.glyphs = face->num_glyphs;
    for (char32_t c : characters) {
      FT_Fixed advance = 0;
      // FT_LOAD_NO_SCALE gives the advance in font units without a pixel size being set first, the
      // same units as a glyph's width in the UFO. A character the font does not map has glyph
      // index 0 and so yields the advance of .notdef.
      FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &advance);
      result.advances[c] = advance;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return result;
}

// Counts on-curve and off-curve points alike, since GLIF writes both as point elements. The search
// resumes one character past each hit, and text without a point gives 0.
size_t points_in(const std::string& glif) {
  size_t points = 0;
  for (size_t at = glif.find("<point "); at != std::string::npos; at = glif.find("<point ", at + 1))
    ++points;
  return points;
}

// Gives each test its own temporary directory for sources and results, so output names such as
// ttf.ufo cannot clash between tests.
class FontImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = support::TempDir::create("kavlo-import-test-");
    ASSERT_TRUE(made) << made.error();
    // The directory sits in an optional because creating it can fail. The assertion above returns
    // before this line in that case, and GoogleTest then skips the test body, so dir() is not
    // reached with an empty optional.
    m_dir.emplace(std::move(*made));
  }
  const fs::path& dir() const { return m_dir->path(); }

  // The font converted by Debian's WOFF tools, next to a copy of the original.
  fs::path converted(const fs::path& font, const std::string& tool, const std::string& extension) {
    fs::path copy = dir() / font.filename();
    // A second conversion of the same font reuses the copy, and a font already inside dir(), such
    // as ring.otf, is not copied onto itself.
    if (!fs::exists(copy)) fs::copy_file(font, copy);
    auto ran = support::run_captured({tool, copy.string()});
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(ran && ran->status == 0) << tool;
    // The tools write beside their input, so DejaVuSans.ttf in dir() leads to DejaVuSans.woff
    // there. The extra path object is needed because replace_extension changes the path it is
    // called on.
    return fs::path(copy).replace_extension(extension);
  }

 private:
  std::optional<support::TempDir> m_dir;
};

// Imports each packaging in its own session and compares the served glyph list with FreeType's
// numbers, then compares the UFOs the loop left side by side in dir().
TEST_F(FontImportTest, FontFilesBecomeAUfoWithTheirGlyphsMappingsAndWidths) {
  struct Case {
    const char* name;
    fs::path source;
    fs::path original;  // the file FreeType is asked about
  };
  // Both conversions run while this array is built, before the first session starts.
  const Case cases[] = {
      {"ttf", kDejaVu, kDejaVu},
      {"woff", converted(kDejaVu, "/usr/bin/sfnt2woff", ".woff"), kDejaVu},
      {"woff2", converted(kDejaVu, "/usr/bin/woff2_compress", ".woff2"), kDejaVu},
      {"otf", kCantarell, kCantarell},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path ufo = dir() / (std::string(test.name) + ".ufo");
    Session run({protocol::kDestination, "new", protocol::kImportFile, test.source.string(),
                 protocol::kProject, ufo.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();

    Reference expected = reference(test.original, U"A a");
    json glyphs = get_json(run.port(), "/api/glyphs")["glyphs"];
    // Fatal on a mismatch, because the next line indexes the first glyph.
    ASSERT_EQ(static_cast<long>(glyphs.size()), expected.glyphs);
    // Glyph order is kept from the font, where index 0 is .notdef.
    EXPECT_EQ(glyphs[0]["name"], ".notdef");
    std::map<uint32_t, json> by_unicode;
    for (const auto& glyph : glyphs) {
      // A glyph mapped from several characters is entered under each of them. A character that no
      // glyph claims reads back below as a null value, which fails the comparison instead of
      // crashing.
      for (const auto& unicode : glyph["unicodes"]) by_unicode[unicode.get<uint32_t>()] = glyph;
    }
    EXPECT_EQ(by_unicode[U'A']["name"], "A");
    EXPECT_EQ(by_unicode[U'A']["width"], expected.advances[U'A']);
    EXPECT_EQ(by_unicode[U'a']["width"], expected.advances[U'a']);
    EXPECT_EQ(by_unicode[U' ']["width"], expected.advances[U' ']);
    // UFO file names put an underscore after a capital letter, so glyph A is stored as A_.glif and
    // cannot collide with a.glif on a file system that ignores case.
    EXPECT_GT(points_in(read_text(ufo / "glyphs" / "A_.glif")), 3u);
  }
  // The three packagings of one font give the same UFO.
  EXPECT_EQ(tree(dir() / "woff.ufo"), tree(dir() / "ttf.ufo"));
  EXPECT_EQ(tree(dir() / "woff2.ufo"), tree(dir() / "ttf.ufo"));

  // TrueType keeps its composites as components, and its quadratic curves.
  std::string aacute = read_text(dir() / "ttf.ufo" / "glyphs" / "A_acute.glif");
  EXPECT_NE(aacute.find("<component base=\"A\"/>"), std::string::npos) << aacute;
  // The same letter shows both curve kinds: qcurve points for TrueType's quadratic outlines here,
  // curve points for the cubic ones of the OpenType font below.
  EXPECT_NE(read_text(dir() / "ttf.ufo" / "glyphs" / "o.glif").find("type=\"qcurve\""),
            std::string::npos);
  EXPECT_NE(read_text(dir() / "otf.ufo" / "glyphs" / "o.glif").find("type=\"curve\""),
            std::string::npos);
  std::string info = read_text(dir() / "ttf.ufo" / "fontinfo.plist");
  EXPECT_NE(info.find("<string>DejaVu Sans</string>"), std::string::npos);
  EXPECT_NE(info.find("<key>unitsPerEm</key>\n\t<integer>2048</integer>"), std::string::npos);
}

// UFO outer contours run counter-clockwise whatever the outline format: fontTools measures the
// imported ring's area as positive from every source, though the TrueType one draws it
// clockwise. GPOS kerning comes into kerning.plist: glyph pairs as they are, class pairs
// through groups.
TEST_F(FontImportTest, ImportsKeepContourDirectionAndKerningFromEveryOutlineFormat) {
  // Has to come before the case table, because converted() reads ring.otf from dir() while the
  // table is built.
  make_ring_fonts(dir());
  // The key joins the two sides of the pair with a space, first side first; here each side is a
  // group whose one member is o.
  const json class_pair = {{"public.kern1.o public.kern2.o", -30}};
  const json class_groups = {{"public.kern1.o", {"o"}}, {"public.kern2.o", {"o"}}};
  struct Case {
    const char* name;
    fs::path source;
    // Null and an empty object differ: null skips the check, while json::object() demands that the
    // import produced no kerning at all, as for the cff2 case.
    json kerning;  // null: not checked
    json groups;
  };
  const Case cases[] = {
      {"ttf", dir() / "ring.ttf", {{"o o", -50}}, json::object()},
      {"otf", dir() / "ring.otf", class_pair, class_groups},
      {"cff2", dir() / "ring-cff2.otf", json::object(), json::object()},
      {"woff2", converted(dir() / "ring.otf", "/usr/bin/woff2_compress", ".woff2"), class_pair,
       class_groups},
      {"cantarell", kCantarell, nullptr, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path ufo = dir() / (std::string(test.name) + ".ufo");
    Session run({protocol::kDestination, "new", protocol::kImportFile, test.source.string(),
                 protocol::kProject, ufo.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();
    json facts = font_facts("ufo", ufo);
    EXPECT_GT(facts["areas"]["o"].get<double>(), 0) << facts["areas"]["o"];
    // The exact numbers below belong to the generated ring fonts, so Cantarell is checked for
    // contour direction alone.
    if (test.kerning.is_null()) continue;
    // One exact area for all ring sources shows that the outline kept its shape and size as well
    // as its direction.
    EXPECT_EQ(facts["areas"]["o"], 120000);
    // The metrics fontTools' builder wrote come back as the keys export reads.
    EXPECT_EQ(facts["info"]["openTypeHheaAscender"], 800);
    EXPECT_EQ(facts["info"]["openTypeHheaDescender"], -200);
    EXPECT_EQ(facts["info"]["openTypeOS2WeightClass"], 400);
    EXPECT_EQ(facts["info"]["italicAngle"], 0);
    EXPECT_EQ(facts["kerning"], test.kerning);
    EXPECT_EQ(facts["groups"], test.groups);
  }
}

// Goes from font to UFO to exported font and back to a second UFO, then compares the two UFOs
// glyph by glyph.
TEST_F(FontImportTest, ExportedTrueTypeImportsBackToTheSameOutlines) {
  fs::path ufo = dir() / "Sans.ufo";
  fs::path exported = dir() / "Sans.ttf";
  {
    // The inner block ends this session before the second one starts on the exported file.
    Session run({protocol::kDestination, "new", protocol::kImportFile, kDejaVu.string(),
                 protocol::kProject, ufo.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();
    httplib::Client client("127.0.0.1", run.port());
    client.set_read_timeout(kReplySeconds, 0);
    // Export takes two requests: this one prepares the font and answers with a token, and the
    // download path with that token returns the bytes.
    auto prepared = client.Post("/api/export", R"({"format": "ttf"})", "application/json");
    ASSERT_TRUE(prepared && prepared->status == 200);
    auto token = json::parse(prepared->body)["token"].get<std::string>();
    auto download = client.Get("/api/download/" + token);
    ASSERT_TRUE(download && download->status == 200);
    // The unnamed stream is closed at the end of this statement, so the whole font is on disk
    // before the next session opens it.
    std::ofstream(exported, std::ios::binary) << download->body;
  }
  fs::path back = dir() / "Back.ufo";
  Session run({protocol::kDestination, "new", protocol::kImportFile, exported.string(),
               protocol::kProject, back.string()});
  ASSERT_TRUE(run.announced()) << run.first_line();
  // No characters are asked for, since the glyph count alone is compared.
  EXPECT_EQ(reference(exported, U"").glyphs, reference(kDejaVu, U"").glyphs);
  // Same points, same direction: contours go back to TrueType's clockwise order on export.
  for (const char* glif : {"A_.glif", "H_.glif", "period.glif"}) {
    // Compares the whole file text, so widths, code points and point order must match as well as
    // coordinates.
    EXPECT_EQ(read_text(back / "glyphs" / glif), read_text(ufo / "glyphs" / glif)) << glif;
  }
}

TEST_F(FontImportTest, UnprintableGlyphNamesFallBackToTheirCharacters) {
  std::string bytes = read_text(kDejaVu);
  // The post table stores a name as a length byte followed by its characters, here 7 and Amacron.
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape.
  size_t at = bytes.find(
      "\x07"
      "Amacron");  // a name the font spells out in its post table
  ASSERT_NE(at, std::string::npos);
  // The match starts at the length byte, so at + 1 is the A and at + 2 the m. Overwriting one byte
  // in place keeps the name's length and every table offset unchanged.
  bytes[at + 2] = '\x01';
  fs::path font = dir() / "Odd.ttf";
  std::ofstream(font, std::ios::binary) << bytes;

  fs::path ufo = dir() / "Odd.ufo";
  Session run({protocol::kDestination, "new", protocol::kImportFile, font.string(),
               protocol::kProject, ufo.string()});
  ASSERT_TRUE(run.announced()) << run.first_line();
  // Amacron is mapped from U+0100, which gives the replacement name uni0100.
  std::string glif = read_text(ufo / "glyphs" / "uni0100.glif");
  EXPECT_NE(glif.find("<glyph name=\"uni0100\""), std::string::npos) << glif;
  EXPECT_NE(glif.find("<unicode hex=\"0100\"/>"), std::string::npos);
}

// Unlike the single UFO imports, this passes no destination argument; the project path ends in
// .designspace, and the session also gets a family file path.
TEST_F(FontImportTest, VariableFontBecomesAFamilyOfCompatibleMasters) {
  fs::path folder = dir() / "Inter Family";
  fs::path document = folder / "Inter Family.designspace";
  fs::path family_file = dir() / protocol::kFamilyFile;
  Session run({protocol::kImportFile, kInter.string(), protocol::kProject, document.string()},
              family_file);
  ASSERT_TRUE(run.announced()) << run.first_line();

  json project = get_json(run.port(), "/api/project");
  EXPECT_EQ(project["kind"], "designspace");
  // Fatal, because points[1] and points[2] are indexed below without another check.
  ASSERT_EQ(project["masters"].size(), 3u);  // the default and both ends of the weight axis
  std::string text = read_text(document);
  EXPECT_NE(text.find("<axis tag=\"wght\" name=\"Weight\" minimum=\"100\" maximum=\"900\" "
                      "default=\"400\"/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("xvalue=\"900\""), std::string::npos);
  EXPECT_TRUE(fs::exists(dir() / protocol::kSourcesFile));

  // Masters interpolate only when every glyph has the same points in each. The font carries no
  // glyph names, so its glyphs are named after their characters.
  std::vector<size_t> points;
  std::vector<double> widths;
  for (const auto& master : project["masters"]) {
    fs::path ufo = master["path"].get<std::string>();
    // uni0061 is the letter a, U+0061.
    points.push_back(points_in(read_text(ufo / "glyphs" / "uni0061.glif")));
    // The source parameter selects the master whose glyph list is served, so each pass reads the
    // width from a different master.
    json glyphs = get_json(run.port(), "/api/glyphs?source=" + master["key"].get<std::string>());
    for (const auto& glyph : glyphs["glyphs"]) {
      if (glyph["name"] == "uni0061") widths.push_back(glyph["width"]);
    }
  }
  EXPECT_GT(points[0], 3u);
  EXPECT_EQ(points[1], points[0]);
  EXPECT_EQ(points[2], points[0]);
  // Three entries for three masters; a master lacking the glyph would leave the list short and
  // make the indexes below invalid.
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_NE(widths[1], widths[2]);  // thin and black differ
}

// A two-master Glyphs source becomes a family; designspaceLib and ufoLib read what was written.
TEST_F(FontImportTest, MultiMasterGlyphsSourceBecomesAFamily) {
  fs::path document = dir() / "Duo" / "Duo.designspace";
  Session run(
      {protocol::kImportFile, (fs::path(KAVLO_GLYPHS_FIXTURES) / "TwoMasters-3.glyphs").string(),
       protocol::kProject, document.string()},
      dir() / protocol::kFamilyFile);
  ASSERT_TRUE(run.announced()) << run.first_line();
  EXPECT_EQ(get_json(run.port(), "/api/project")["masters"].size(), 2u);

  auto read = support::run_captured({KAVLO_PYTHON3,
                                     (fs::path(KAVLO_FONT_FIXTURES) / "family_peer.py").string(),
                                     "designspace", document.string()});
  ASSERT_TRUE(read && read->status == 0) << (read ? read->err : read.error());
  json family = json::parse(read->out);
  // The axis is given in user units from 300 to 700, and the map ties its ends to the design
  // values 40 and 160 that the source locations use.
  EXPECT_EQ(family["axes"], json::parse(R"([{"name": "Weight", "tag": "wght", "minimum": 300,
      "default": 300, "maximum": 700, "map": [[300, 40], [700, 160]]}])"));
  ASSERT_EQ(family["sources"].size(), 2u);
  // The first source listed is Bold at design weight 160, although the axis default of 300 maps to
  // 40, so position in the list does not mark the default master.
  const json& bold = family["sources"][0];
  EXPECT_EQ(bold["filename"], "Duo Sans-Bold.ufo");
  EXPECT_EQ(bold["styleName"], "Bold");
  EXPECT_EQ(bold["location"], json({{"Weight", 160}}));
  EXPECT_EQ(bold["glyphs"]["A"]["advance"], 660);
  EXPECT_EQ(bold["glyphs"]["A"]["points"], json::parse("[[560, 0], [80, 0], [320, 720]]"));
  EXPECT_EQ(family["sources"][1]["glyphs"]["A"]["advance"], 600);
  // Instance locations are design values too: Regular at 100 lies halfway between 40 and 160,
  // which corresponds to user weight 500.
  EXPECT_EQ(family["instances"], json::parse(R"([
      {"familyName": "Duo Sans", "styleName": "Regular", "location": {"Weight": 100}},
      {"familyName": "Duo Sans Display", "styleName": "Bold", "location": {"Weight": 160}}])"));
}

TEST_F(FontImportTest, CollectionFontsBecomeMastersOnWeightOrIndex) {
  // A collection of two fonts, their tables copied whole behind one header.
  auto collection = [this](const std::string& name, std::vector<fs::path> fonts) {
    // Writes a value big-endian, as font files need: be(0x00010000, 4) gives the bytes 00 01 00
    // 00. The cast to char keeps the low eight bits of each shift.
    auto be = [](uint32_t value, int size) {
      std::string bytes;
      for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) bytes += char(value >> shift);
      return bytes;
    };
    auto number = [](const std::string& bytes, size_t at, int size) {
      uint32_t value = 0;
      // The cast to uint8_t matters where char is signed: a byte of FF would otherwise widen to -1
      // and set all the higher bits.
      for (int i = 0; i < size; ++i) value = (value << 8) | uint8_t(bytes[at + i]);
      return value;
    };
    std::string header = "ttcf" + be(0x00010000, 4) + be(uint32_t(fonts.size()), 4);
    // The header is 12 bytes plus a 4-byte offset per font, so with two fonts the first one starts
    // at byte 20.
    uint32_t offset = uint32_t(12 + 4 * fonts.size());
    std::string bodies;
    for (const auto& font : fonts) {
      std::string bytes = read_text(font);
      uint32_t start = offset + uint32_t(bodies.size());
      header += be(start, 4);
      uint32_t tables = number(bytes, 4, 2);
      // A font opens with 12 bytes, holding the table count at offset 4, followed by one 16-byte
      // record per table with the table's offset at 8 and its length at 12.
      std::string directory = bytes.substr(0, 12 + 16 * tables);
      std::string data;
      for (uint32_t i = 0; i < tables; ++i) {
        size_t entry = 12 + 16 * i;
        uint32_t from = number(bytes, entry + 8, 4), length = number(bytes, entry + 12, 4);
        // Table offsets in a collection count from the start of the whole file, so each is
        // rewritten for its new place. This must happen before the table is appended, while
        // data.size() is still its start; replacing four bytes with four leaves the directory size
        // constant.
        directory.replace(entry + 8, 4, be(start + uint32_t(directory.size() + data.size()), 4));
        // Zero bytes pad each table to a multiple of four, so the next table or font starts
        // aligned: a length of 10 gets 2, a length of 12 gets none.
        data += bytes.substr(from, length) + std::string((4 - length % 4) % 4, '\0');
      }
      bodies += directory + data;
    }
    fs::path path = dir() / name;
    std::ofstream(path, std::ios::binary) << header << bodies;
    return path;
  };
  struct Case {
    const char* name;
    std::vector<fs::path> fonts;
    const char* axis;
  };
  // Fonts of different weight are placed on a weight axis at 400 and 700. Two copies of one font
  // share a weight and cannot be told apart that way, so they are placed by index, 0 and 1.
  const Case cases[] = {
      {"weights",
       {kCantarell, kCantarellBold},
       "<axis tag=\"wght\" name=\"Weight\" minimum=\"400\" maximum=\"700\" default=\"400\"/>"},
      {"twins",
       {kCantarell, kCantarell},
       "<axis tag=\"INDX\" name=\"Index\" minimum=\"0\" maximum=\"1\" default=\"0\"/>"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path source = collection(std::string(test.name) + ".ttc", test.fonts);
    expect_inspection(source, "family");

    fs::path document = dir() / test.name / (std::string(test.name) + ".designspace");
    Session run({protocol::kImportFile, source.string(), protocol::kProject, document.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();
    EXPECT_NE(read_text(document).find(test.axis), std::string::npos) << read_text(document);
    EXPECT_EQ(get_json(run.port(), "/api/project")["masters"].size(), 2u);
  }
}

// Each case must report its reason on the first line of output and leave the directory tree
// exactly as it was.
TEST_F(FontImportTest, RefusalsLeaveNothingBehind) {
  fs::path text = dir() / "notes.ttf";
  std::ofstream(text) << "not a font at all";
  fs::path truncated = dir() / "cut.ttf";
  // The first 3000 bytes keep the opening of a real font, so this reaches further than the plain
  // text file does before it is refused.
  std::ofstream(truncated, std::ios::binary) << read_text(kDejaVu).substr(0, 3000);
  fs::path taken = dir() / "Taken";
  fs::create_directory(taken);
  std::ofstream(taken / "mine.txt") << "mine";

  struct Case {
    const char* name;
    fs::path source;
    fs::path project;
    // Matched as a substring, so the fixed opening of the message is checked separately.
    const char* reason;
  };
  fs::path glyphs = dir() / "Bad.glyphs";
  // The doubled backslash puts the escape \001 into the source text itself, so the control
  // character first appears when the importer parses the glyph name.
  std::ofstream(glyphs)
      << "{\n.formatVersion = 3;\nfamilyName = Bad;\nfontMaster = ({id = m01;});\n"
         "glyphs = ({glyphname = \"a\\001b\"; layers = ({layerId = m01; width = "
         "500;});});\nunitsPerEm = 1000;\n}\n";

  const Case cases[] = {
      {"text file", text, dir() / "Text.ufo", "notes.ttf: not a readable font"},
      {"control character in a glyph name", glyphs, dir() / "Bad.ufo",
       "glyph 1 has a name that a UFO cannot store"},
      {"truncated font", truncated, dir() / "Cut.ufo", "cut.ttf: not a readable font"},
      {"missing file", dir() / "gone.otf", dir() / "Gone.ufo", "gone.otf: not a readable font"},
      {"static font as a family", kDejaVu, dir() / "Static" / "Static.designspace",
       "the font holds a single master"},
      {"family into a used folder", kInter, taken / "Taken.designspace", "Taken already exists"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Taken afresh for each case, after all the input files exist, so the comparison covers the
    // sources and mine.txt as well as any partly written result.
    auto before = tree(dir());
    std::vector<std::string> arguments{protocol::kImportFile, test.source.string(),
                                       protocol::kProject, test.project.string()};
    if (test.project.extension() == ".ufo") {
      // The destination option goes with single UFO targets; the two .designspace cases run
      // without it, as in the family tests.
      arguments.insert(arguments.begin(), {protocol::kDestination, "new"});
    }
    Session run(arguments);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    EXPECT_EQ(run.first_line().rfind(kNotCreated, 0), 0u) << run.first_line();
    EXPECT_NE(run.first_line().find(test.reason), std::string::npos) << run.first_line();
    EXPECT_EQ(tree(dir()), before);
  }
}

}  // namespace
}  // namespace kavlo_local

// Fonts compiled from an in-memory UFO master, read back with FreeType and checked by the
// OpenType Sanitizer: glyph order and names, character map, metrics, names and outlines.

#include "font_build/font_build.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "font_facts.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local::font_build {
namespace {

using font_model::PointType;

constexpr PointType kOff = PointType::kOffCurve, kLine = PointType::kLine,
                    kCurve = PointType::kCurve, kQCurve = PointType::kQCurve,
                    kMove = PointType::kMove;

font_model::Contour contour(std::initializer_list<font_model::Point> points) { return {points}; }

// The return below fills font_model::Glyph by position, so the arguments must follow the order of
// its fields. With neither contours nor components the glyph is empty but keeps its advance.
font_model::Glyph glyph(std::string name, std::vector<char32_t> unicodes, double advance,
                        std::vector<font_model::Contour> contours = {},
                        std::vector<font_model::Component> components = {}) {
  return {std::move(name), std::move(unicodes), advance, std::move(contours),
          std::move(components)};
}

// The cubic that "cubic" draws from (100, 0) to (500, 400).
constexpr double kCubic[4][2] = {{100, 0}, {400, 0}, {500, 100}, {500, 400}};

// The font most tests start from. Its glyph order matters: kExpected and the indices used in the
// tests count on it, shifted by one for the added .notdef. The glyphs cover lines, cubic and
// quadratic curves, an open contour, scaled and mirrored components, an empty glyph, a code point
// above U+FFFF and a name that is not allowed in a font.
font_model::Font sample_font() {
  font_model::Font font;
  font.family_name = "Test Sans";
  font.style_name = "Regular";
  font.units_per_em = 1000;
  font.glyphs = {
      glyph("A", {U'A'}, 600,
            {contour({{100, 0, kLine}, {500, 0, kLine}, {500, 700, kLine}, {100, 700, kLine}})}),
      glyph("cubic", {U'c'}, 550,
            {contour({{100, 0, kLine},
                      {400, 0, kOff},
                      {500, 100, kOff},
                      {500, 400, kCurve},
                      {100, 400, kLine}})}),
      // Closed quadratic spline of off-curve points only, and a qcurve with two controls.
      glyph(
          "q", {U'q'}, 520,
          {contour({{300, 0, kOff}, {500, 200, kOff}, {300, 400, kOff}, {100, 200, kOff}}),
           contour({{100, 500, kLine}, {200, 450, kOff}, {400, 450, kOff}, {500, 500, kQCurve}})}),
      glyph("open", {}, 300, {contour({{0, 0, kMove}, {100, 100, kLine}, {200, 0, kLine}})}),
      glyph("small", {U'a'}, 400, {}, {{"A", 0.5, 0, 0, 0.5, 50, 100}}),
      glyph("mirror", {}, 600, {}, {{"A", -1, 0, 0, 1, 600, 0}}),
      glyph("space", {U' '}, 250),
      glyph("emoji", {0x1F600}, 1000,
            {contour({{0, 0, kLine}, {0, 800, kLine}, {800, 800, kLine}, {800, 0, kLine}})}),
      glyph("bad name", {U'b'}, 100),
  };
  return font;
}

// Bounds of the drawn curve, not of its control points. In "q" the lowest curve runs from (200,
// 100) to (400, 100) with its control at (300, 0), so its lowest y is 100/4 + 0/2 + 100/4 = 50,
// not 0.
struct Box {
  long x_min, y_min, x_max, y_max;
};

// The values follow from sample_font. "small" draws "A" at half size, moved by (50, 100): x runs
// from 100/2 + 50 = 100 to 500/2 + 50 = 300, and y from 100 to 700/2 + 100 = 450. "mirror" maps x
// to 600 - x, which gives 100 to 500 again.
struct Expected {
  std::string name;
  long advance;
  std::optional<Box> box;  // none for an empty glyph
};

// Glyph 0 is the added .notdef; invalid names become "glyph<index>".
const Expected kExpected[] = {
    {".notdef", 500, {}},
    {"A", 600, Box{100, 0, 500, 700}},
    {"cubic", 550, Box{100, 0, 500, 400}},
    {"q", 520, Box{100, 50, 500, 500}},
    {"open", 300, Box{0, 0, 200, 100}},
    {"small", 400, Box{100, 100, 300, 450}},
    {"mirror", 600, Box{100, 0, 500, 700}},
    {"space", 250, {}},
    {"emoji", 1000, Box{0, 0, 800, 800}},
    {"glyph9", 100, {}},
};

// FreeType's objects are released by its own functions, so a unique_ptr needs this instead of
// delete.
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};

// Each TEST_P of this fixture runs once for every format listed in the Formats suite, which
// GetParam returns. The library is started and ended for each test.
class FontBuildTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&m_raw_library), 0); }
  void TearDown() override {
    // FT_Done_FreeType also destroys the faces that are still open. The face therefore has to go
    // first, as leaving it to the member's destructor would free it a second time.
    m_face.reset();
    LibraryDeleter()(m_raw_library);
  }

  // Keeps the bytes alive as long as the face, as FreeType reads them in place.
  FT_Face open(std::string bytes) {
    m_bytes = std::move(bytes);
    FT_Face face = nullptr;
    FT_Error error =
        FT_New_Memory_Face(m_raw_library, reinterpret_cast<const FT_Byte*>(m_bytes.data()),
                           static_cast<FT_Long>(m_bytes.size()), 0, &face);
    // Not an ASSERT, because those can only be used in functions that return void. Callers assert
    // on the returned pointer instead.
    EXPECT_EQ(error, 0);
    m_face.reset(face);
    return face;
  }

 private:
  FT_Library m_raw_library = nullptr;
  std::string m_bytes;
  std::unique_ptr<FT_FaceRec_, FaceDeleter> m_face;
};

// The outline flattened into line segments, fine enough to measure distances of a unit.
std::vector<std::array<double, 4>> flatten(const FT_Outline& outline) {
  // The pen position and the lines so far. FreeType hands it back through the user pointer, since
  // its callbacks are plain functions and the lambdas for them cannot capture.
  struct State {
    std::vector<std::array<double, 4>> lines;
    double x = 0, y = 0;
    void to(double nx, double ny) {
      lines.push_back({x, y, nx, ny});
      x = nx;
      y = ny;
    }
  } state;
  // As a constant expression it can be read in the lambdas below without a capture.
  constexpr int kSteps = 64;
  // The braces set shift and delta to zero, so coordinates reach the callbacks unchanged.
  FT_Outline_Funcs funcs{};
  // Moves the pen without drawing. FreeType itself adds the segment that closes a contour, so no
  // closing line is needed here.
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto* s = static_cast<State*>(user);
    s->x = to->x;
    s->y = to->y;
    // Zero means success; another value would stop the decomposition.
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<State*>(user)->to(to->x, to->y);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* s = static_cast<State*>(user);
    // The start is copied because to() moves the pen at every step, while the formula needs the
    // point where the curve began.
    double x0 = s->x, y0 = s->y;
    for (int i = 1; i <= kSteps; ++i) {
      // At t = 1 only the end point has weight, so the last line ends exactly on the curve's end
      // and the next segment joins it.
      double t = double(i) / kSteps, u = 1 - t;
      s->to(u * u * x0 + 2 * u * t * c->x + t * t * to->x,
            u * u * y0 + 2 * u * t * c->y + t * t * to->y);
    }
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<State*>(user);
    double x0 = s->x, y0 = s->y;
    for (int i = 1; i <= kSteps; ++i) {
      double t = double(i) / kSteps, u = 1 - t;
      // The four weights add up to (u + t)³ = 1; halfway along they are 1/8, 3/8, 3/8 and 1/8.
      double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      s->to(a * x0 + b * c1->x + c * c2->x + d * to->x, a * y0 + b * c1->y + c * c2->y + d * to->y);
    }
    return 0;
  };
  // FreeType asks for a pointer to a non-const outline, although it only reads it here.
  EXPECT_EQ(FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &state), 0);
  return state.lines;
}

// The distance from a point to the nearest of the lines. With no lines it is infinite, so an
// outline that came out empty fails the comparisons instead of passing them.
double distance(const std::vector<std::array<double, 4>>& lines, double x, double y) {
  double best = INFINITY;
  for (const auto& [x0, y0, x1, y1] : lines) {
    double dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
    // The foot of the perpendicular, held between the two ends. For the line from (0, 0) to (10,
    // 0) and the point (12, 0), 120/100 = 1.2 becomes 1 and the distance is 2. A line of length
    // zero counts as its start, which avoids a division by zero.
    double t = length ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(x0 + t * dx - x, y0 + t * dy - y));
  }
  return best;
}

std::string glyph_name(FT_Face face, FT_UInt index) {
  // FreeType cuts a longer name to fit and ends it with a NUL, so at most 63 characters are
  // compared.
  char name[64] = {};
  EXPECT_EQ(FT_Get_Glyph_Name(face, index, name, sizeof name), 0);
  return name;
}

// Compiles the sample and compares what FreeType reads with kExpected, then checks the character
// map and the shape of the curves. The same numbers serve every format. TrueType outlines hold
// quadratic curves that only approximate a cubic, which is why boxes and distances have a
// tolerance.
TEST_P(FontBuildTest, RoundTripsThroughFreeType) {
  auto bytes = compile(sample_font(), GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  FT_Face face = open(*bytes);
  ASSERT_TRUE(face);

  EXPECT_STREQ(face->family_name, "Test Sans");
  EXPECT_STREQ(face->style_name, "Regular");
  EXPECT_EQ(face->units_per_EM, 1000);
  // Must hold before the loop, which uses one index for both the face and kExpected.
  ASSERT_EQ(face->num_glyphs, static_cast<FT_Long>(std::size(kExpected)));
  for (FT_UInt i = 0; i < std::size(kExpected); ++i) {
    const Expected& expected = kExpected[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(glyph_name(face, i), expected.name);
    // Without scaling the values stay in font units, so they compare directly with the coordinates
    // of the source.
    ASSERT_EQ(FT_Load_Glyph(face, i, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face->glyph->metrics.horiAdvance, expected.advance);
    const FT_Outline& outline = face->glyph->outline;
    if (!expected.box) {
      EXPECT_EQ(outline.n_points, 0);
      continue;
    }
    FT_BBox box;
    ASSERT_EQ(FT_Outline_Get_BBox(const_cast<FT_Outline*>(&outline), &box), 0);
    EXPECT_NEAR(box.xMin, expected.box->x_min, 1);
    EXPECT_NEAR(box.yMin, expected.box->y_min, 1);
    EXPECT_NEAR(box.xMax, expected.box->x_max, 1);
    EXPECT_NEAR(box.yMax, expected.box->y_max, 1);
  }

  // Index 0 is what FreeType returns for a character without a glyph, as for 'Z'. U+1F600 does not
  // fit in 16 bits and so needs a character map with wider codes.
  const std::pair<char32_t, FT_UInt> mapped[] = {{U'A', 1}, {U'c', 2},    {U'q', 3}, {U'a', 5},
                                                 {U' ', 7}, {0x1F600, 8}, {U'b', 9}, {U'Z', 0}};
  for (auto [code, index] : mapped)
    EXPECT_EQ(FT_Get_Char_Index(face, code), index) << uint32_t{code};

  // The rectangle keeps exactly its corners; the cubic stays within about a unit.
  ASSERT_EQ(FT_Load_Glyph(face, 1, FT_LOAD_NO_SCALE), 0);
  // A fifth point would mean that the start was stored again to close the contour.
  ASSERT_EQ(face->glyph->outline.n_points, 4);
  ASSERT_EQ(FT_Load_Glyph(face, 2, FT_LOAD_NO_SCALE), 0);
  auto lines = flatten(face->glyph->outline);
  // Takes 33 points of the source cubic and looks for the compiled outline near each. Measuring
  // this way does not require the outline to have the same number of curves as the source.
  for (int i = 0; i <= 32; ++i) {
    double t = i / 32.0, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    double x = a * kCubic[0][0] + b * kCubic[1][0] + c * kCubic[2][0] + d * kCubic[3][0];
    double y = a * kCubic[0][1] + b * kCubic[1][1] + c * kCubic[2][1] + d * kCubic[3][1];
    EXPECT_LT(distance(lines, x, y), 1.1) << "t=" << t;
  }
  // The implied on-curve points of the off-curve-only contour lie on the outline.
  ASSERT_EQ(FT_Load_Glyph(face, 3, FT_LOAD_NO_SCALE), 0);
  lines = flatten(face->glyph->outline);
  // Each is the midpoint of two neighbouring controls: (300, 0) and (500, 200) give (400, 100),
  // and so on around the contour.
  for (auto [x, y] : {std::pair{400.0, 100.0}, {400.0, 300.0}, {200.0, 300.0}, {200.0, 100.0}}) {
    EXPECT_LT(distance(lines, x, y), 0.6) << x << "," << y;
  }
}

// Browsers run this sanitizer on web fonts and reject what it rejects. It is stricter than
// FreeType, so a font can pass the round trip above and still fail here.
TEST_P(FontBuildTest, PassesTheOpenTypeSanitizer) {
  auto bytes = compile(sample_font(), GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
}

// The source has its .notdef near the end, but a font needs it as glyph 0. The others keep their
// order behind it, so "A", first in the source, gets index 1.
TEST_P(FontBuildTest, MovesNotdefFirstAndKeepsStyleNames) {
  font_model::Font font = sample_font();
  font.style_name = "Light Italic";
  // The italic flag depends on this key, not on the style name: in the fallback test below "Light
  // Italic" without it leaves macStyle at 0.
  font.info["styleMapStyleName"] = "italic";
  font.units_per_em = 2048;
  font.glyphs.push_back(glyph(".notdef", {}, 321));
  font.glyphs.push_back(glyph("A", {U'X'}, 10));  // a duplicate name
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  FT_Face face = open(*bytes);
  ASSERT_TRUE(face);
  EXPECT_STREQ(face->family_name, "Test Sans");
  EXPECT_STREQ(face->style_name, "Light Italic");
  EXPECT_TRUE(face->style_flags & FT_STYLE_FLAG_ITALIC);
  EXPECT_EQ(face->units_per_EM, 2048);
  // Nothing is added when the font brings its own .notdef, so the 9 sample glyphs and the 2 pushed
  // here make 11.
  ASSERT_EQ(face->num_glyphs, static_cast<FT_Long>(font.glyphs.size()));
  EXPECT_EQ(glyph_name(face, 0), ".notdef");
  ASSERT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE), 0);
  // The advance 321 shows that the source's own .notdef was used, not the default one with 500.
  EXPECT_EQ(face->glyph->metrics.horiAdvance, 321);
  EXPECT_EQ(glyph_name(face, 1), "A");
  FT_UInt last = font.glyphs.size() - 1;
  // The second "A" cannot take a name already in use, so it is named after its index, "glyph10",
  // but stays mapped from 'X'.
  EXPECT_EQ(glyph_name(face, last), "glyph" + std::to_string(last));
  EXPECT_EQ(FT_Get_Char_Index(face, U'X'), last);
}

// Every field `expected` names has that value in `facts`, table by table.
void expect_fields(const nlohmann::json& facts, const nlohmann::json& expected,
                   const std::string& where = "") {
  // Fields that only `facts` has are ignored. Objects are compared field by field with a growing
  // path in the trace, arrays as a whole.
  for (const auto& [key, value] : expected.items()) {
    SCOPED_TRACE(where + "/" + key);
    // Has to come before the lookups: operator[] on a const JSON object is undefined for a missing
    // key.
    ASSERT_TRUE(facts.contains(key)) << facts.dump();
    if (value.is_object()) {
      expect_fields(facts[key], value, where + "/" + key);
    } else if (value.is_number_float()) {
      // Fixed-point fields cannot hold every decimal. The revision 2.005 is stored as
      // 131400/65536, about 2.005005.
      EXPECT_NEAR(facts[key].get<double>(), value.get<double>(), 1e-4);
    } else {
      EXPECT_EQ(facts[key], value);
    }
  }
}

// A designer's fontinfo: every key that maps to a table field, set away from its fallback.
nlohmann::json full_info() {
  // Flags, selections and ranges are lists of bit numbers, as UFO writes them, while the tables
  // hold the masks made from them.
  return nlohmann::json::parse(R"({
    "versionMajor": 2, "versionMinor": 5, "openTypeHeadCreated": "2020/01/02 03:04:05",
    "openTypeHeadLowestRecPPEM": 9, "openTypeHeadFlags": [0, 1, 3], "italicAngle": -12.5,
    "openTypeHheaAscender": 900, "openTypeHheaDescender": -300, "openTypeHheaLineGap": 20,
    "openTypeHheaCaretSlopeRise": 1000, "openTypeHheaCaretSlopeRun": 222,
    "openTypeHheaCaretOffset": 5, "openTypeOS2WeightClass": 600, "openTypeOS2WidthClass": 3,
    "openTypeOS2Type": [3], "openTypeOS2Selection": [7, 8], "openTypeOS2TypoAscender": 760,
    "openTypeOS2TypoDescender": -240, "openTypeOS2TypoLineGap": 0, "openTypeOS2WinAscent": 980,
    "openTypeOS2WinDescent": 320, "openTypeOS2SubscriptXSize": 601,
    "openTypeOS2SubscriptYSize": 602, "openTypeOS2SubscriptXOffset": 3,
    "openTypeOS2SubscriptYOffset": 70, "openTypeOS2SuperscriptXSize": 611,
    "openTypeOS2SuperscriptYSize": 612, "openTypeOS2SuperscriptXOffset": 13,
    "openTypeOS2SuperscriptYOffset": 340, "openTypeOS2StrikeoutSize": 51,
    "openTypeOS2StrikeoutPosition": 301, "openTypeOS2FamilyClass": [8, 1],
    "openTypeOS2Panose": [2, 11, 6, 3, 3, 4, 3, 2, 2, 4],
    "openTypeOS2UnicodeRanges": [0, 1, 33], "openTypeOS2CodePageRanges": [0, 1, 33],
    "openTypeOS2VendorID": "KAVL", "styleMapFamilyName": "Test Sans SemiBold",
    "styleMapStyleName": "italic", "openTypeNamePreferredFamilyName": "Test Sans",
    "openTypeNamePreferredSubfamilyName": "SemiBold Italic", "copyright": "(c) 2026 Kavlo",
    "trademark": "Kavlo is a mark", "openTypeNameDesigner": "A Designer",
    "openTypeNameLicenseURL": "https://example.com/license",
    "postscriptFontName": "TestSans-SemiBoldItalic",
    "postscriptFullName": "Test Sans SemiBold Italic", "postscriptWeightName": "SemiBold",
    "postscriptUnderlineThickness": 60, "postscriptUnderlinePosition": -110,
    "postscriptIsFixedPitch": true, "postscriptBlueValues": [-10, 0, 500, 510],
    "postscriptOtherBlues": [-250, -240], "postscriptStemSnapH": [80, 90],
    "postscriptStemSnapV": [90, 100], "postscriptBlueFuzz": 1, "postscriptBlueShift": 8,
    "postscriptBlueScale": 0.05, "postscriptForceBold": true,
    "openTypeNameRecords": [{"nameID": 256, "platformID": 3, "encodingID": 1,
                             "languageID": 1033, "string": "Alternate a"}]
  })");
}

TEST_P(FontBuildTest, TablesTakeEveryMappedFontInfoKey) {
  font_model::Font font = sample_font();
  font.style_name = "SemiBold Italic";
  font.info = full_info();
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
  nlohmann::json facts = facts_of(*bytes);
  // The added 2082844800 seconds are the 24107 days from 1904 to 1970, 66 years with 17 leap days.
  // They turn Unix time into the count the head table uses.
  constexpr int64_t kCreated = 1577934245LL + 2082844800LL;  // 2020-01-02 03:04:05 UTC from 1904
  // Bit lists become masks: head flags 0, 1 and 3 give 1 + 2 + 8 = 11, and type bit 3 gives 8. In
  // the ranges, bits 0 and 1 make the first word 3, and bit 33 is bit 1 of the second word, so
  // that is 2. Version 2 and 5 gives 2.005, as the minor number counts thousandths. Bit 0 of
  // fsSelection and macStyle 2 come from the italic style-map name, bits 7 and 8 from the list.
  // sxHeight and sCapHeight have no key in full_info.
  expect_fields(facts, {
                           {"head",
                            {{"fontRevision", 2.005},
                             {"created", kCreated},
                             {"lowestRecPPEM", 9},
                             {"flags", 11},
                             {"macStyle", 2}}},
                           {"hhea",
                            {{"ascent", 900},
                             {"descent", -300},
                             {"lineGap", 20},
                             {"caretSlopeRise", 1000},
                             {"caretSlopeRun", 222},
                             {"caretOffset", 5}}},
                           {"OS/2",
                            {{"usWeightClass", 600},
                             {"usWidthClass", 3},
                             {"fsType", 8},
                             {"fsSelection", 1 | 1 << 7 | 1 << 8},
                             {"sTypoAscender", 760},
                             {"sTypoDescender", -240},
                             {"sTypoLineGap", 0},
                             {"usWinAscent", 980},
                             {"usWinDescent", 320},
                             {"sxHeight", 500},
                             {"sCapHeight", 700},
                             {"ySubscriptXSize", 601},
                             {"ySubscriptYSize", 602},
                             {"ySubscriptXOffset", 3},
                             {"ySubscriptYOffset", 70},
                             {"ySuperscriptXSize", 611},
                             {"ySuperscriptYSize", 612},
                             {"ySuperscriptXOffset", 13},
                             {"ySuperscriptYOffset", 340},
                             {"yStrikeoutSize", 51},
                             {"yStrikeoutPosition", 301},
                             {"sFamilyClass", 8 << 8 | 1},
                             {"panose", {2, 11, 6, 3, 3, 4, 3, 2, 2, 4}},
                             {"ulUnicodeRange", {3, 2, 0, 0}},
                             {"ulCodePageRange", {3, 2}},
                             {"achVendID", "KAVL"}}},
                           {"post",
                            {{"italicAngle", -12.5},
                             {"underlinePosition", -110},
                             {"underlineThickness", 60},
                             {"isFixedPitch", 1}}},
                           {"name",
                            {{"0", "(c) 2026 Kavlo"},
                             {"1", "Test Sans SemiBold"},
                             {"2", "Italic"},
                             {"3", "2.005;KAVL;TestSans-SemiBoldItalic"},
                             {"4", "Test Sans SemiBold Italic"},
                             {"5", "Version 2.005"},
                             {"6", "TestSans-SemiBoldItalic"},
                             {"7", "Kavlo is a mark"},
                             {"9", "A Designer"},
                             {"14", "https://example.com/license"},
                             {"16", "Test Sans"},
                             {"17", "SemiBold Italic"},
                             {"256", "Alternate a"}}},
                       });
  // The rest reads the CFF table, which is checked for the OTF format alone.
  if (GetParam() != Format::kOtf) return;
  expect_fields(facts["CFF"], {
                                  {"FontName", "TestSans-SemiBoldItalic"},
                                  {"FullName", "Test Sans SemiBold Italic"},
                                  {"FamilyName", "Test Sans"},
                                  {"Weight", "SemiBold"},
                                  {"Notice", "Kavlo is a mark"},
                                  {"Copyright", "c 2026 Kavlo"},
                                  {"isFixedPitch", 1},
                                  {"ItalicAngle", -12.5},
                                  {"UnderlinePosition", -110},
                                  {"UnderlineThickness", 60},
                                  {"Private",
                                   {{"BlueValues", {-10, 0, 500, 510}},
                                    {"OtherBlues", {-250, -240}},
                                    {"StdHW", 80},
                                    {"StdVW", 90},
                                    {"StemSnapH", {80, 90}},
                                    {"StemSnapV", {90, 100}},
                                    {"BlueScale", 0.05},
                                    {"BlueShift", 8},
                                    {"BlueFuzz", 1},
                                    {"ForceBold", 1}}},
                              });
}

// Absent keys take what UFO compilers derive: the line gap that makes 1.2 em, carried into the
// hhea and win ascenders; style-map names from the style; the caret and script offsets leaning
// with the italic angle.
TEST_P(FontBuildTest, AbsentFontInfoKeysFallBackLikeUfoCompilers) {
  font_model::Font font = sample_font();
  font.style_name = "Light Italic";
  // "Light Italic" is not one of the four style-map styles, so name 1 takes the whole style into
  // the family and name 2 becomes "Regular". Names 16 and 17 keep the real family and style apart.
  font.info = {{"italicAngle", -10}};
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  // With 1000 units per em the line gap is 1200 - (750 + 250) = 200, and 750 + 200 gives the
  // ascent of 950. The tangent of 10 degrees is about 0.1763, so the caret run is 176, the
  // subscript shifts by -75 × 0.1763, about -13, and the superscript by 350 × 0.1763, about 62.
  expect_fields(
      facts_of(*bytes),
      {
          {"head", {{"fontRevision", 0.0}, {"lowestRecPPEM", 6}, {"flags", 3}, {"macStyle", 0}}},
          {"hhea",
           {{"ascent", 950},
            {"descent", -250},
            {"lineGap", 0},
            {"caretSlopeRise", 1000},
            {"caretSlopeRun", 176},
            {"caretOffset", 0}}},
          {"OS/2",
           {{"usWeightClass", 400},
            {"usWidthClass", 5},
            {"fsType", 4},
            {"fsSelection", 1 << 6},
            {"sTypoAscender", 750},
            {"sTypoDescender", -250},
            {"sTypoLineGap", 200},
            {"usWinAscent", 950},
            {"usWinDescent", 250},
            {"ySubscriptXSize", 650},
            {"ySubscriptYSize", 600},
            {"ySubscriptXOffset", -13},
            {"ySubscriptYOffset", 75},
            {"ySuperscriptXOffset", 62},
            {"ySuperscriptYOffset", 350},
            {"yStrikeoutSize", 50},
            {"yStrikeoutPosition", 300},
            {"achVendID", "NONE"}}},
          {"post",
           {{"italicAngle", -10.0},
            {"underlinePosition", -75},
            {"underlineThickness", 50},
            {"isFixedPitch", 0}}},
          {"name",
           {{"1", "Test Sans Light Italic"},
            {"2", "Regular"},
            {"3", "0.000;NONE;TestSans-LightItalic"},
            {"4", "Test Sans Light Italic"},
            {"5", "Version 0.000"},
            {"6", "TestSans-LightItalic"},
            {"16", "Test Sans"},
            {"17", "Light Italic"}}},
      });
}

// "A" is kept out of the font, but "small" and "mirror", drawn from it, keep their outlines.
TEST_P(FontBuildTest, LeavesOutSkippedGlyphsAfterDrawingThemIntoComponents) {
  font_model::Font font = sample_font();
  // A name that no glyph has is ignored and does not make the build fail.
  font.skip_export = {"A", "space", "not in the font"};
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
  nlohmann::json facts = facts_of(*bytes);
  // The remaining glyphs close up without gaps. "bad name" moves from index 9 to 7, so its
  // replacement name changes to "glyph7".
  EXPECT_EQ(facts["glyphOrder"], nlohmann::json({".notdef", "cubic", "q", "open", "small", "mirror",
                                                 "emoji", "glyph7"}));
  // The facts key the character map by the decimal code point, so 'A' is looked up as "65".
  EXPECT_FALSE(facts["cmap"].contains(std::to_string(U'A')));
  EXPECT_FALSE(facts["cmap"].contains(std::to_string(U' ')));
  EXPECT_EQ(facts["cmap"][std::to_string(U'a')], "small");

  FT_Face face = open(*bytes);
  ASSERT_TRUE(face);
  for (FT_UInt index : {4u, 5u}) {
    ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE), 0);
    FT_BBox box;
    ASSERT_EQ(FT_Outline_Get_BBox(&face->glyph->outline, &box), 0);
    // "small" and "mirror" are now glyphs 4 and 5 but still stand at 5 and 6 in kExpected, which
    // counts "A".
    const Expected& expected = kExpected[index == 4 ? 5 : 6];
    EXPECT_NEAR(box.xMin, expected.box->x_min, 1) << expected.name;
    EXPECT_NEAR(box.yMax, expected.box->y_max, 1) << expected.name;
  }
}

// Kerning with groups on both sides and exceptions at every level, as fontTools reads the
// pairs back from GPOS: glyph–glyph wins over glyph–group, that over group–glyph, that over
// group–group; a zero exception cancels its group's value.
TEST_P(FontBuildTest, KerningShipsAsPairPositioningWithExceptionsFirst) {
  font_model::Font font;
  font.family_name = "Kern Test";
  // Each glyph is mapped from the first letter of its name, so "period" gets 'p'. Kerning goes by
  // glyph names, so the characters do not matter here.
  for (const char* name : {"A", "V", "T", "o", "e", "period"})
    font.glyphs.push_back(glyph(name, {char32_t(name[0])}, 500));
  // The public.kern1 groups stand on the left of a pair and the public.kern2 groups on the right.
  // "other" has neither prefix, so its kerning entry below yields no pairs.
  font.groups = {{"public.kern1.round", {"o", "e"}},
                 {"public.kern2.round", {"o", "e"}},
                 {"public.kern2.dots", {"period"}},
                 {"other", {"A", "V"}}};
  // Also holds an entry for "missing", a glyph the font does not have; it must drop out without an
  // error.
  font.kerning = {{"public.kern1.round", {{"public.kern2.round", -10}, {"T", -20}}},
                  {"T", {{"public.kern2.round", -80}, {"e", -40}}},
                  {"e", {{"T", 0}, {"o", 5}}},
                  {"A", {{"V", -60}, {"missing", -5}}},
                  {"other", {{"A", -7}}}};
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
  nlohmann::json facts = facts_of(*bytes);
  // "T e" takes its own -40 over the group's -80, while "T o" gets -80. "e o" takes 5 over -10. "e
  // T" is absent because its zero cancels the -20 that "o T" still gets from the group.
  EXPECT_EQ(facts["kerning"], nlohmann::json({{"T o", -80},
                                              {"T e", -40},
                                              {"o T", -20},
                                              {"A V", -60},
                                              {"o o", -10},
                                              {"o e", -10},
                                              {"e e", -10},
                                              {"e o", 5}}));
  // A kerning pair looks at two glyphs, the longest context in this font.
  EXPECT_EQ(facts["OS/2"]["usMaxContext"], 2);
}

std::string format_name(const ::testing::TestParamInfo<Format>& info) {
  // Indexed by the enumerator's value, so the order must match that of Format. GoogleTest accepts
  // only letters, digits and underscores in these names.
  constexpr const char* kNames[] = {"otf", "ttf", "woff", "woff2"};
  return kNames[static_cast<int>(info.param)];
}

// Without this the TEST_P cases would not run. It also covers the one defined after it, since
// GoogleTest combines tests and parameters at start-up.
INSTANTIATE_TEST_SUITE_P(Formats, FontBuildTest,
                         ::testing::Values(Format::kOtf, Format::kTtf, Format::kWoff,
                                           Format::kWoff2),
                         format_name);

// Thousands of code points whose glyphs run backwards need more segments than the short
// character map holds one run each, so runs become glyph lists.
TEST_P(FontBuildTest, MapsManyScatteredCharacters) {
  // A segment of the short character map (format 4) takes 8 bytes and the table's length field has
  // 16 bits. One segment for each of 12000 characters would need 96000 bytes, more than the 65535
  // it can state, while a list with 2 bytes per glyph needs 24000.
  constexpr char32_t kFirst = 0x4E00, kCount = 12000;
  font_model::Font font;
  font.family_name = "Many";
  for (char32_t i = 0; i < kCount; ++i) {
    // The first glyph gets the highest code and each later one the code below. Neighbouring codes
    // thus never share the same distance to their glyph index, which is what a plain segment would
    // need.
    font.glyphs.push_back(glyph("g" + std::to_string(i), {kFirst + kCount - 1 - i}, 500));
  }
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
  FT_Face face = open(*bytes);
  ASSERT_TRUE(face);
  // Looks at both ends and the inside of the range. Glyph i has index i + 1 because .notdef was
  // added in front.
  for (char32_t i : {0u, 1u, 5000u, kCount - 1}) {
    EXPECT_EQ(FT_Get_Char_Index(face, kFirst + kCount - 1 - i), i + 1) << uint32_t{i};
  }
  EXPECT_EQ(FT_Get_Char_Index(face, kFirst + kCount), 0u);
}

// The head table carries an adjustment chosen so that the whole file, added up as big-endian
// 32-bit words, gives this constant. The rule is for plain OTF and TTF files, so the WOFF formats
// are not tried.
TEST(FontBuild, SfntFilesSumToTheChecksumConstant) {
  for (Format format : {Format::kOtf, Format::kTtf}) {
    auto bytes = compile(sample_font(), format);
    ASSERT_TRUE(bytes) << bytes.error();
    // The loop reads four bytes at a time and would run past the end of any other length.
    ASSERT_EQ(bytes->size() % 4, 0u);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes->size(); i += 4) {
      // Each char goes through uint8_t first, because where char is signed a byte such as 0xFF
      // would widen to a negative number and fill the upper bits. The sum itself is meant to wrap
      // at 32 bits.
      sum += uint32_t(uint8_t((*bytes)[i])) << 24 | uint32_t(uint8_t((*bytes)[i + 1])) << 16 |
             uint32_t(uint8_t((*bytes)[i + 2])) << 8 | uint8_t((*bytes)[i + 3]);
    }
    EXPECT_EQ(sum, 0xB1B0AFBAu);
  }
}

TEST(FontBuild, RefusesFontsAFileCannotHold) {
  font_model::Font cycle = sample_font();
  // "B" draws "C" and "C" draws "B", so following the components would never end.
  cycle.glyphs.push_back(glyph("B", {}, 0, {}, {{"C"}}));
  cycle.glyphs.push_back(glyph("C", {}, 0, {}, {{"B"}}));
  font_model::Font tiny_em = sample_font();
  // The head table allows 16 to 16384 units per em.
  tiny_em.units_per_em = 8;
  font_model::Font far = sample_font();
  // Coordinates are stored as signed 16-bit numbers, which end at 32767.
  far.glyphs[0].contours[0].points[1].x = 40000;
  // Far enough that converting to an integer would overflow, through a point or a component.
  font_model::Font huge = sample_font();
  huge.glyphs[0].contours[0].points[1].y = -1e30;
  font_model::Font scaled = sample_font();
  scaled.glyphs.push_back(glyph("B", {}, 0, {}, {{scaled.glyphs[0].name}}));
  // The scaled coordinates are still finite as doubles but far outside any integer type, so the
  // range has to be checked before converting.
  scaled.glyphs.back().components[0].xx = 1e200;
  font_model::Font crowded;
  // The glyph count is a 16-bit field that ends at 65535, so the added glyph is the one too many.
  crowded.glyphs.resize(65535);  // and the added .notdef
  struct Case {
    const char* name;
    // A reference, which avoids copying the large font; the fonts above must outlive the table.
    const font_model::Font& font;
    std::string error;
  };
  const Case cases[] = {
      {"component cycle", cycle, "refer to it"},
      {"units per em", tiny_em, "units per em"},
      {"coordinates", far, "beyond the coordinates"},
      {"huge coordinates", huge, "beyond the coordinates"},
      {"huge component scale", scaled, "beyond the coordinates"},
      {"glyph count", crowded, "65536 glyphs"},
  };
  for (const auto& test : cases) {
    for (Format format : {Format::kOtf, Format::kTtf}) {
      SCOPED_TRACE(test.name);
      auto bytes = compile(test.font, format);
      ASSERT_FALSE(bytes);
      // Only a part of the message is compared, so the wording around it can change.
      EXPECT_NE(bytes.error().find(test.error), std::string::npos) << bytes.error();
    }
  }
}

TEST(FontBuild, ParsesExactFormatNames) {
  EXPECT_EQ(parse_format("otf"), Format::kOtf);
  EXPECT_EQ(parse_format("ttf"), Format::kTtf);
  EXPECT_EQ(parse_format("woff"), Format::kWoff);
  EXPECT_EQ(parse_format("woff2"), Format::kWoff2);
  // Case, a trailing space and extra characters all count. "zip" is valid for an export but is not
  // a font format.
  for (const char* text : {"OTF", "zip", "woff ", "", "ttf2"}) EXPECT_FALSE(parse_format(text));
}

}  // namespace
}  // namespace kavlo_local::font_build

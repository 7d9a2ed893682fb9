// Layout in compiled fonts: marks attached through their anchors, and features.fea's rules —
// read back with fontTools, checked by the OpenType Sanitizer and, for features.fea, compared
// with what fontTools' feaLib builds from the same file.

#include <gtest/gtest.h>

#include <fstream>

#include "font_build/font_build.hpp"
#include "font_facts.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local::font_build {
namespace {

// Builds small fonts in memory, compiles each through compile(), and checks the layout rules that
// come out: mark attachment, kerning and feature-file substitutions. The helpers make glyphs,
// anchors and whole fonts, and the tests then add anchors, groups, kerning or feature text as
// needed. A parameterized test runs once for OTF and once for TTF. It first asserts that compiling
// succeeded, then hands the same bytes to the sanitizer and to facts_of, whose JSON is compared
// with literal values. The last test compiles to OTF alone and looks mostly at the error text.
font_model::Glyph glyph(std::string name, std::vector<font_model::Anchor> anchors = {}) {
  font_model::Glyph out;
  out.name = std::move(name);
  // One advance serves every glyph, as no expected value in these tests depends on it.
  out.advance = 500;
  out.anchors = std::move(anchors);
  return out;
}

font_model::Anchor anchor(std::string name, double x, double y) {
  font_model::Anchor out;
  out.name = std::move(name);
  out.x = x;
  out.y = y;
  return out;
}

// Glyphs keep the order of the names, so a test may reach one by its index afterwards. They start
// without anchors and thus take part in no mark attachment until a test adds some.
font_model::Font font_of(const std::vector<std::string>& names) {
  font_model::Font font;
  font.family_name = "Layout Test";
  for (const auto& name : names) font.glyphs.push_back(glyph(name));
  return font;
}

class FontLayoutTest : public ::testing::TestWithParam<Format> {};

// A base with "top" and "bottom", marks with "_top" (one also with "top", so it carries
// others) and "_bottom"; a ligature's "top_1" and a lone "_" make no attachment.
TEST_P(FontLayoutTest, MarksAttachToBasesAndToEachOtherThroughTheirAnchors) {
  font_model::Font font;
  font.family_name = "Mark Test";
  font.glyphs = {
      glyph("A", {anchor("top", 300, 700), anchor("bottom", 300, 0)}),
      glyph("hook", {anchor("bottom", 250.5, -10)}),
      glyph("plain"),
      glyph("f_i", {anchor("top_1", 100, 700), anchor("top_2", 300, 700)}),
      glyph("acutecomb", {anchor("_top", 100, 500.4), anchor("top", 100, 800)}),
      glyph("gravecomb", {anchor("_top", 120, 520)}),
      glyph("dotbelowcomb", {anchor("_bottom", 50, 0), anchor("_", 0, 0)}),
  };
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
  nlohmann::json facts = facts_of(*bytes);
  // An offset is the base's anchor minus the mark's, each coordinate rounded first. For A and
  // acutecomb, 500.4 becomes 500, so (300, 700) - (100, 500) = (200, 200). For hook and
  // dotbelowcomb, 250.5 becomes 251, so 251 - 50 = 201. Acutecomb also stacks on itself: its "top"
  // at 800 less its "_top" at 500 gives 300.
  EXPECT_EQ(facts["marks"], nlohmann::json({{"mark A acutecomb", {200, 200}},
                                            {"mark A gravecomb", {180, 180}},
                                            {"mark A dotbelowcomb", {250, 0}},
                                            {"mark hook dotbelowcomb", {201, -10}},
                                            {"mkmk acutecomb acutecomb", {0, 300}},
                                            {"mkmk acutecomb gravecomb", {-20, 280}}}));
  // Class 1 is a base and 3 a mark. The glyphs "plain" and "f_i" take part in no attachment, so
  // they get no class at all.
  EXPECT_EQ(facts["glyphClasses"],
            nlohmann::json(
                {{"A", 1}, {"hook", 1}, {"acutecomb", 3}, {"gravecomb", 3}, {"dotbelowcomb", 3}}));
  EXPECT_EQ(facts["features"], nlohmann::json({"mark", "mkmk"}));
}

// Rules of every kind the compiler takes, in feature and lookup blocks, with script, language
// and lookupflag statements: each language system's features and their lookups' effects equal
// feaLib's from the same file.
constexpr const char* kFeatures = R"(# Declarations, then features.
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem latn TRK;

@lower = [a b c];
@small = [a.sc b.sc c.sc];
@round = [o \e];

lookup smallcaps {
  sub @lower by @small;
} smallcaps;

feature smcp {
  lookup smallcaps;
  script latn;
  lookup smallcaps;
} smcp;

feature c2sc {
  sub [A B] by [a.sc b.sc];
  substitute C by c.sc;
  sub [o e] by c.sc;
} c2sc;

feature liga {
  sub f i by f_i;
  sub f f i by f_f_i;
  sub [f F] l by f_l;
  script latn;
  language TRK exclude_dflt;
  sub f i by f_i.trk;
} liga;

feature kern {
  lookupflag IgnoreMarks;
  pos T o -50;
  pos T @round -30;
  enum pos V @round -25;
  pos @round T -20;
  position o T 5;
  lookup second {
    pos A V -60;
  } second;
  lookupflag 0;
  pos [A] [V] -5;
} kern;
)";

TEST_P(FontLayoutTest, FeatureFileRulesCompileAsFeaLibCompilesThem) {
  // Each glyph that kFeatures names has to be in this list, because a rule with an unknown glyph
  // makes the whole compile fail.
  font_model::Font font =
      font_of({"a", "b", "c", "a.sc", "b.sc", "c.sc", "A",   "B",     "C",   "o",      "e",
               "T", "V", "f", "F",    "i",    "l",    "f_i", "f_f_i", "f_l", "f_i.trk"});
  font.features = kFeatures;
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);

  auto dir = support::TempDir::create("kavlo-font-layout-");
  ASSERT_TRUE(dir) << dir.error();
  // Both streams are temporaries, so each file is flushed and closed at the end of its own
  // statement, before the script below opens it.
  std::ofstream(dir->path() / "font", std::ios::binary) << *bytes;
  std::ofstream(dir->path() / "features.fea") << kFeatures;
  auto ran = support::run_captured({kPython, (kFontFixtures / "layout_peer.py").string(),
                                    (dir->path() / "font").string(),
                                    (dir->path() / "features.fea").string()});
  // A script that never started and one that exited with an error are told apart in the message:
  // the first shows the launch error, the second the script's stderr.
  ASSERT_TRUE(ran && ran->status == 0) << (ran ? ran->err : ran.error());
  nlohmann::json layouts = nlohmann::json::parse(ran->out);
  EXPECT_EQ(layouts["ours"], layouts["feaLib"]);

  // And what that is, so two empty layouts cannot agree.
  const nlohmann::json& ours = layouts["ours"];
  // This has to hold before the loop: "ours" is const, and operator[] on a const json neither adds
  // a missing key nor reports it.
  ASSERT_TRUE(ours["GSUB"].contains("latn TRK")) << ours.dump();
  // Stays null when the system has no liga feature, which then fails the comparison below.
  nlohmann::json liga_trk;
  for (const auto& feature : ours["GSUB"]["latn TRK"]) {
    if (feature[0] == "liga") liga_trk = feature[1];
  }
  // Because of exclude_dflt, Turkish gets its own "f i" rule alone, without the default "f f i"
  // and "f l" ligatures. Type 4 is ligature substitution.
  EXPECT_EQ(liga_trk,
            nlohmann::json::parse(R"([{"flag": 0, "rules": {"f i": "f_i.trk"}, "type": 4}])"));
  nlohmann::json facts = facts_of(*bytes);
  EXPECT_EQ(facts["substitutions"]["liga f f i"], "f_f_i");
  // Reached through the named lookup, where @lower and @small are matched by position: b is second
  // in one, b.sc second in the other.
  EXPECT_EQ(facts["substitutions"]["smcp b"], "b.sc");
  EXPECT_EQ(facts["kerning"]["T o"], -50);
  // The pair of single glyphs wins over the class rule "@round T -20", although it is written
  // after it. The other member of @round, e, has no pair of its own and keeps -20.
  EXPECT_EQ(facts["kerning"]["o T"], 5);
  EXPECT_EQ(facts["kerning"]["e T"], -20);
  // The longest rule, "f f i", looks at three glyphs; a kerning pair looks at two.
  EXPECT_EQ(facts["OS/2"]["usMaxContext"], 3);
}

// The file's own kern rules and kerning.plist's pairs both ship, to every declared system,
// beside the marks; kerning.plist's pairs kern across marks, except those that kern a mark.
TEST_P(FontLayoutTest, FeatureFileKerningJoinsTheKerningPlist) {
  font_model::Font font = font_of({"T", "o", "A", "V"});
  font.glyphs.push_back(glyph("acutecomb", {anchor("_top", 0, 500)}));
  // Index 1 is "o", by the order of the names given to font_of.
  font.glyphs[1].anchors = {anchor("top", 250, 500)};
  font.features = "languagesystem latn dflt;\nfeature kern { pos T o -50; pos A V -5; } kern;";
  // The group mixes a base with a mark on purpose: its one pair with T has to be divided between
  // the lookup that skips marks and the one that does not.
  font.groups = {{"public.kern1.round", {"o", "acutecomb"}}, {"public.kern2.T", {"T"}}};
  font.kerning = {{"A", {{"V", -60}}},
                  {"V", {{"A", -40}}},
                  {"acutecomb", {{"V", -10}}},
                  {"public.kern1.round", {{"public.kern2.T", -15}}}};
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
  nlohmann::json facts = facts_of(*bytes);
  // fontTools reads the first lookup's value where two lookups kern a pair; a layout engine
  // applies both.
  EXPECT_EQ(facts["kerning"], nlohmann::json({{"T o", -50},
                                              {"A V", -5},
                                              {"V A", -40},
                                              {"acutecomb V", -10},
                                              {"o T", -15},
                                              {"acutecomb T", -15}}));
  // Flag 8 is IgnoreMarks. The feature file's own lookup comes first with 0, which is why "A V"
  // reads as -5 above and not -60. Of the two from kerning.plist, the one with 8 kerns across
  // marks; the pairs with acutecomb need 0, since a lookup that ignores marks would never see it.
  EXPECT_EQ(facts["lookupFlags"]["GPOS kern"], nlohmann::json({0, 8, 0}));
  EXPECT_EQ(facts["marks"], nlohmann::json({{"mark o acutecomb", {250, 0}}}));
  EXPECT_EQ(facts["features"], nlohmann::json({"kern", "mark"}));
}

// A kerning lookup far beyond 64 KiB, then the marks' lookups: each stays reachable through
// the lookup list's 16-bit offsets, and each subtable through its own.
TEST_P(FontLayoutTest, LookupsAfterAHeavyOneStayReachable) {
  constexpr int kKerned = 200;
  font_model::Font font;
  font.family_name = "Heavy";
  for (int i = 0; i < kKerned; ++i) {
    std::string name = "g" + std::to_string(i);
    // The anchor's x is the glyph's number, so each base has its own offset and a mix-up between
    // bases would show.
    font.glyphs.push_back(glyph(name, {anchor("top", i, 700)}));
    // The minus applies before the remainder, so values run from -50 to -1 and no pair is zero.
    // For g199 and g7: -206 % 50 = -6, less 1 is -7.
    for (int j = 0; j < kKerned; ++j)
      font.kerning[name]["g" + std::to_string(j)] = -(i + j) % 50 - 1;
  }
  font.glyphs.push_back(glyph("acutecomb", {anchor("_top", 0, 500), anchor("top", 0, 800)}));
  auto bytes = compile(font, GetParam());
  ASSERT_TRUE(bytes) << bytes.error();
  expect_sanitized(*bytes);
  nlohmann::json facts = facts_of(*bytes);
  // The braces compile only because kKerned is constexpr: a constant that fits is no narrowing
  // from int to size_t.
  EXPECT_EQ(facts["kerning"].size(), size_t{kKerned * kKerned});
  EXPECT_EQ(facts["kerning"]["g199 g7"], -7);
  // The last base glyph: 199 - 0 across and 700 - 500 = 200 up.
  EXPECT_EQ(facts["marks"]["mark g199 acutecomb"], nlohmann::json({199, 200}));
  EXPECT_EQ(facts["marks"]["mkmk acutecomb acutecomb"], nlohmann::json({0, 300}));
}

// GoogleTest needs a distinct suffix for each parameter, and every format but kOtf is called "ttf"
// here, so a third format needs a name of its own.
std::string format_name(const ::testing::TestParamInfo<Format>& info) {
  return info.param == Format::kOtf ? "otf" : "ttf";
}

INSTANTIATE_TEST_SUITE_P(Formats, FontLayoutTest, ::testing::Values(Format::kOtf, Format::kTtf),
                         format_name);

// What the compiler does not take is refused by its line rather than left out of the font
// unsaid; mistakes are named the same way.
TEST(FontLayout, FeatureFileStatementsItCannotCompileAreRefusedByLine) {
  struct Case {
    const char* features;
    std::string error;  // empty: compiles
  };
  const Case cases[] = {
      {"# kerning comes from kerning.plist\nlanguagesystem DFLT dflt;\nlanguagesystem latn dflt;"
       "\n@round = [o e];  # a class\n",
       ""},
      {"languagesystem DFLT dflt;\n\nfeature calt {\n  sub f' i by f_i;\n} calt;\n",
       "features.fea line 4: \"sub f ' i by f_i\" cannot be compiled yet; kavlo-local compiles "
       "languagesystem statements"},
      {"@round = [o e];\n# pos o o -10;\npos @round\n  @round -10;",
       "features.fea line 3: \"pos @round @round -10\" cannot be compiled yet"},
      {"languagesystemx DFLT dflt;", "line 1: \"languagesystemx DFLT dflt\" cannot"},
      {"feature kern {\n pos o -10;\n} kern;", "line 2: \"pos o -10\" cannot"},
      {"feature kern { pos o e <0 0 -10 0>; } kern;", "\"pos o e < 0 0 -10 0 >\" cannot"},
      {"feature ccmp { sub f_i by f i; } ccmp;", "\"sub f_i by f i\" cannot"},
      {"feature salt { sub o from [e]; } salt;", "\"sub o from [ e ]\" cannot"},
      {"feature test { rsub o by e; } test;", "\"rsub o by e\" cannot"},
      {"feature mark { lookupflag UseMarkFilteringSet @x; } mark;", "\"lookupflag"},
      {"table GDEF {\n} GDEF;", "line 1: \"table GDEF\" cannot"},
      {"include(other.fea);", "\"include ( other.fea )\" cannot"},
      {"markClass acute <anchor 0 0> @TOP;", "\"markClass acute"},
      {"feature mark { pos base o <anchor 0 0> mark @TOP; } mark;", "\"pos base o"},
      {"\n\nfeature liga {\n  sub f i by fi;\n} liga;", "line 4: glyph \"fi\" is not in the font."},
      {"feature liga { sub @nope by e; } liga;", "the glyph class @nope is not defined."},
      {"feature liga { lookup nope; } liga;", "the lookup \"nope\" is not defined."},
      {"feature liga { sub [o e] by [e f i]; } liga;", "hold different numbers of glyphs"},
      {"feature liga { sub o by e; sub o by f; } liga;", "\"o\" is already substituted"},
      {"lookup x { sub o by e; pos o e 1; } x;", "the rules of lookup \"x\" differ"},
      {"feature liga { sub o by e; } calt;", "the block of feature \"liga\" ends with \"calt\""},
      {"feature liga {\n  sub o by e;\n", "line 2: the file ends inside a statement"},
      {"lookup x {\n  sub o by e;\n", "line 2: the file ends inside a statement"},
      {"feature toolong { sub o by e; } toolong;", "\"toolong\" is not a tag"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.features);
    // Holds the glyphs the rules use, so that a case fails for the reason it names; "fi" is left
    // out for the case about an unknown glyph.
    font_model::Font font = font_of({"o", "e", "f", "i", "f_i"});
    font.features = test.features;
    auto bytes = compile(font, Format::kOtf);
    if (test.error.empty()) {
      EXPECT_TRUE(bytes) << bytes.error();
    } else {
      // An assertion, as the next line reads the error and there is none if the text compiled. It
      // ends the test, so later cases do not run.
      ASSERT_FALSE(bytes);
      EXPECT_NE(bytes.error().find(test.error), std::string::npos) << bytes.error();
    }
  }
}

}  // namespace
}  // namespace kavlo_local::font_build

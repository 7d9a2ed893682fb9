// Fonts between masters, compared with fontTools' variation model: the masters' weights on
// their own, and a family's instances compiled and read back.

#include "font_build/interpolation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <tuple>

#include "font_build/family_export.hpp"
#include "font_build/font_build.hpp"
#include "font_facts.hpp"
#include "project/ufo.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local::interpolation {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// What family_peer.py prints; null, with a test failure, when it fails.
std::optional<std::string> run_peer(const std::vector<std::string>& arguments) {
  // Failure takes two forms: the process may not start, when only ran.error() has text, or it may
  // exit with a nonzero status, when its stderr says why. The ASSERT macros need a void function,
  // so an EXPECT and an explicit return stand in for one.
  std::vector<std::string> argv = {kPython, (kFontFixtures / "family_peer.py").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto ran = support::run_captured(argv);
  EXPECT_TRUE(ran && ran->status == 0) << (ran ? ran->err : ran.error());
  if (!ran || ran->status != 0) return std::nullopt;
  return ran->out;
}

// A failed run becomes JSON null, which has size 0 and is no object, so callers can stop on a size
// or type check.
json peer(const std::vector<std::string>& arguments) {
  auto out = run_peer(arguments);
  return out ? json::parse(*out) : json(nullptr);
}

// An axis that a Location leaves out stands at its default, 0, so the empty location is the
// default master.
struct WeightCase {
  const char* what;
  std::vector<Location> masters;  // on axes "w" and "x", each from -1 through 0 to 1
  Location at;
};

// Locations whose weights only the full model gets right: an intermediate master splits its
// axis, a corner master is a delta over the two edges, a sparse set leaves an axis out.
const WeightCase kWeightCases[] = {
    {"two masters", {{}, {{"w", 1}}}, {{"w", 0.25}}},
    {"both sides of the default", {{}, {{"w", -1}}, {{"w", 1}}}, {{"w", -0.5}}},
    {"an intermediate master", {{}, {{"w", 1}}, {{"w", 0.4}}}, {{"w", 0.7}}},
    {"below an intermediate master", {{}, {{"w", 1}}, {{"w", 0.4}}}, {{"w", 0.1}}},
    {"a corner", {{}, {{"w", 1}}, {{"x", 1}}, {{"w", 1}, {"x", 1}}}, {{"w", 0.7}, {"x", 0.3}}},
    {"a corner and an intermediate",
     {{}, {{"w", 1}}, {{"x", 1}}, {{"w", 1}, {"x", 1}}, {{"w", 0.4}}},
     {{"w", 0.7}, {"x", 0.3}}},
    {"an off-axis support",
     {{}, {{"w", 1}}, {{"x", 1}}, {{"w", 0.5}, {"x", 0.5}}},
     {{"w", 0.6}, {"x", 0.2}}},
    {"outside the axes", {{}, {{"w", 1}}}, {{"w", 3}}},
};

// The two weight lists must agree master by master, in the order given. With masters at 0, 1 and
// 0.4 and a target of 0.7, the default gets 0 and the other two 0.5 each, since 0.7 lies halfway
// between them.
TEST(Interpolation, MastersWeighAsInFontToolsModel) {
  // With -1, 0 and 1 as minimum, default and maximum, an axis's own values equal its normalized
  // ones, so the same locations serve both sides.
  std::vector<Axis> axes = {{"w", -1, 0, 1}, {"x", -1, 0, 1}};
  for (const auto& test : kWeightCases) {
    std::vector<Master> masters;
    std::vector<size_t> present;
    json locations = json::array();
    for (const auto& location : test.masters) {
      present.push_back(masters.size());
      masters.push_back({"m", nullptr, location});
      locations.push_back(location);
    }
    // Only the peer gets the clamped location; weights gets test.at as it stands and has to clamp
    // for itself. In the last case w = 3 must weigh like w = 1: 0 for the default, 1 for the other
    // master.
    Location clamped = test.at;
    for (auto& [axis, value] : clamped) value = std::clamp(value, -1.0, 1.0);
    json expected = peer(
        {"weights", json{{"axes", {"w", "x"}}, {"masters", locations}, {"at", clamped}}.dump()});
    std::vector<double> actual = weights(axes, masters, present, test.at);
    ASSERT_EQ(expected.size(), actual.size()) << test.what;
    for (size_t i = 0; i < actual.size(); ++i) {
      EXPECT_NEAR(actual[i], expected[i].get<double>(), 1e-9) << test.what << ", master " << i;
    }
  }
}

// Gives each test a family of its own: gtest builds a new fixture object per test, and with it a
// new temporary directory. Call make() before reading anything through document() or path().
class FamilyExport : public testing::Test {
 protected:
  void make(std::vector<std::string> options = {}) {
    ASSERT_TRUE(m_dir) << m_dir.error();
    options.insert(options.begin(), {"make", m_dir->path().string()});
    ASSERT_TRUE(run_peer(options));
  }
  fs::path document() const { return m_dir->path() / "Fam.designspace"; }
  fs::path path(const std::string& name) const { return m_dir->path() / name; }

 private:
  support::Result<support::TempDir> m_dir = support::TempDir::create("kavlo-family-");
};

// Each instance is made twice and compared: by instance() and compile(), written as a TTF that the
// peer reads back, and by the peer straight from the designspace.
TEST_F(FamilyExport, InstancesMatchFontToolsInterpolationOfTheMastersAndTheLayerSource) {
  make();
  // Medium and SemiBold give style-map names; Bold, placed by its user value, does not.
  for (const auto& [name, stem, weight_class, family_id, style_id] :
       {std::tuple{"Fam Medium", "Fam-Medium", 500, "Fam Medium", "Regular"},
        {"Fam SemiBold", "Fam-SemiBold", 700, "Fam SemiBold", "Regular"},
        {"Fam Bold", "Fam-Bold", 900, "Fam", "Bold"}}) {
    auto built = family_export::instance(document(), name);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->file_stem, stem);
    auto bytes = font_build::compile(built->font, font_build::Format::kTtf);
    ASSERT_TRUE(bytes) << bytes.error();
    fs::path file = path(std::string(stem) + ".ttf");
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before the sanitizer and the peer open it.
    std::ofstream(file, std::ios::binary) << *bytes;
    auto sanitized = support::run_captured({"/usr/bin/ots-sanitize", file.string()});
    ASSERT_TRUE(sanitized) << sanitized.error();
    EXPECT_EQ(sanitized->status, 0) << sanitized->out << sanitized->err;

    json expected = peer({"instance", document().string(), name});
    json font = peer({"font", file.string()});
    // With a null result the glyph loop below would run zero times and compare nothing.
    ASSERT_TRUE(expected.is_object() && font.is_object());
    for (const auto& [glyph, want] : expected["glyphs"].items()) {
      SCOPED_TRACE(std::string(name) + ", " + glyph);
      const json& got = font["glyphs"][glyph];
      // The wanted advance is not rounded as the compiled one is, so they may differ by half a
      // unit.
      EXPECT_NEAR(got["advance"].get<double>(), want["advance"].get<double>(), 0.5);
      // TrueType turns contours clockwise, so points are compared as sets.
      auto sorted = [](const json& points, bool round) {
        // Only the wanted points are rounded, with halves going up: 10.5 becomes 11 and -10.5
        // becomes -10, where std::round would give -11.
        std::vector<std::pair<double, double>> list;
        for (const auto& point : points) {
          double x = point[0], y = point[1];
          list.emplace_back(round ? std::floor(x + 0.5) : x, round ? std::floor(y + 0.5) : y);
        }
        std::sort(list.begin(), list.end());
        return list;
      };
      EXPECT_EQ(sorted(got["points"], false), sorted(want["points"], true));
    }
    EXPECT_NEAR(built->font.kerning["A"]["B"], expected["kerning"].get<double>(), 1e-9);
    EXPECT_EQ(font["names"]["1"], family_id);
    EXPECT_EQ(font["names"]["2"], style_id);
    EXPECT_EQ(font["weightClass"], weight_class);
  }
  // At design 100 the full masters are halfway: the typo line gap of 100 and 300 is 200.
  auto medium = family_export::instance(document(), "Fam Medium");
  ASSERT_TRUE(medium);
  EXPECT_EQ(medium->font.info["openTypeOS2TypoLineGap"], 200);
  EXPECT_DOUBLE_EQ(medium->font.metrics.ascender, 730);
}

TEST_F(FamilyExport, RefusesWhatCannotBeInterpolatedOrDoesNotExist) {
  make({"incompatible"});
  auto built = family_export::instance(document(), "Fam Medium");
  ASSERT_FALSE(built);
  // The closing quote is part of the search, so "B" cannot be found inside "Bold"; the message has
  // to name both.
  EXPECT_NE(built.error().find("\"B\""), std::string::npos) << built.error();
  EXPECT_NE(built.error().find("\"Bold\""), std::string::npos) << built.error();

  // This family still has incompatible masters, so the exact text also shows that an unknown name
  // is reported ahead of them.
  auto unknown = family_export::instance(document(), "Fam Black");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The family has no instance \"Fam Black\".");
}

TEST_F(FamilyExport, AUfoReadsTheLayerItIsAskedFor) {
  make();
  auto support_layer = ufo::read(path("Light.ufo"), "support");
  ASSERT_TRUE(support_layer) << support_layer.error();
  ASSERT_EQ(support_layer->glyphs.size(), 1u);
  EXPECT_EQ(support_layer->glyphs[0].name, "A");
  EXPECT_EQ(support_layer->glyphs[0].advance, 640);
  EXPECT_EQ(support_layer->family_name, "Fam");  // the UFO's info whatever the layer
  // An unknown layer is an error, not a font without glyphs.
  auto missing = ufo::read(path("Light.ufo"), "sketch");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no layer \"sketch\""), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace kavlo_local::interpolation

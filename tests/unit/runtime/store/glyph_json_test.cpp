// The glyph's JSON both ways: what the API sends comes back as the same glyph, and what is not
// the model is refused with a text a page can show.

#include "store/glyph_json.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "project/glif.hpp"

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;
using glyph_json::Json;
// Has to name the fixture folder at compile time, through the same macro as the other fixture
// tests.
const fs::path kFixtures = KAVLO_FONT_FIXTURES;

TEST(GlyphJson, EveryFixtureGlyphComesBackUnchanged) {
  for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
    if (entry.path().extension() != ".glif") continue;
    SCOPED_TRACE(entry.path().string());
    auto glyph = glif::read(entry.path());
    ASSERT_TRUE(glyph) << glyph.error();
    // Through text, as a page would send it.
    auto back = glyph_json::from_json(Json::parse(glyph_json::to_json(*glyph).dump()));
    ASSERT_TRUE(back) << back.error();
    // The JSON need not carry everything a glyph holds, so the parts a page never sees are taken
    // over from the original. The comparison comes after this step, as a save would also have to
    // do it before writing.
    glyph_json::keep_unseen(*back, *glyph);
    EXPECT_TRUE(*back == *glyph) << glyph_json::to_json(*back).dump();
  }
}

TEST(GlyphJson, RefusesWhatIsNotTheModel) {
  const Json good = {{"name", "a"}, {"unicodes", {97}}, {"width", 500}};
  // The base body must be accepted on its own; otherwise the refusals below would say nothing
  // about the change made to it.
  ASSERT_TRUE(glyph_json::from_json(good));
  struct Case {
    const char* what;
    Json change;
    const char* says;
  };
  // In these brace lists a list made up only of pairs that start with a string becomes an object,
  // and other lists become arrays. That is why single contours, points and guidelines carry an
  // extra pair of braces.
  const Case cases[] = {
      {"no name", {{"name", nullptr}}, "lacks its name"},
      {"empty name", {{"name", ""}}, "1 to 255 bytes"},
      {"control character", {{"name", "a\nb"}}, "control characters"},
      {"unicode too large", {{"unicodes", {0x110000}}}, "0x10FFFF"},
      {"unicode twice", {{"unicodes", {97, 97}}}, "given twice"},
      {"negative width", {{"width", -1}}, "0 or more"},
      {"text width", {{"width", "wide"}}, "finite number"},
      {"bad point type", {{"contours", {{{"points", {{{"x", 0}, {"y", 0}, {"type", "arc"}}}}}}}},
       "unknown point type"},
      {"move not first",
       {{"contours",
         {{{"points", {{{"x", 0}, {"y", 0}, {"type", "line"}}, {{"x", 1}, {"y", 0}, {"type", "move"}}}}}}}},
       "only the first point"},
      {"short transform", {{"components", {{{"base", "b"}, {"transform", {1, 0, 0}}}}}}, "six numbers"},
      {"lib with null", {{"lib", {{"k", nullptr}}}}, "cannot hold null"},
      {"guideline without position", {{"guidelines", {{{"angle", 0}}}}}, "needs x or y"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Json body = good;
    // Replaces whole top-level keys and keeps a null as a value. The "no name" case thus sends a
    // name of null, which is refused as a missing one.
    body.update(test.change);
    auto read = glyph_json::from_json(body);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(test.says), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace kavlo_local

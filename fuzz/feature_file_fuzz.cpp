// Feeds untrusted text to the font compiler as a font's features.fea. Whatever the text, the
// compiler either builds the font or refuses it with a message that names features.fea and a
// line; it never crashes, loops or reads out of bounds on the way.

#include <cstddef>
#include <cstdint>
#include <string>

#include "font_build/font_build.hpp"
#include "scratch.hpp"

namespace kavlo_local {
namespace {

font_model::Anchor anchor(const char* name, double y) {
  font_model::Anchor out;
  out.name = name;
  out.y = y;
  return out;
}

font_model::Font sample_font() {
  font_model::Font font;
  font.family_name = "Fuzz";
  for (const char* name : {"a", "b", "c", "e", "f", "i", "l", "o", "T", "V", "f_i", "f_f_i", "a.sc",
                           "b.sc", "acutecomb"}) {
    font_model::Glyph glyph;
    glyph.name = name;
    glyph.advance = 500;
    font.glyphs.push_back(std::move(glyph));
  }
  font.glyphs[0].anchors = {anchor("top", 500)};
  font.glyphs.back().anchors = {anchor("_top", 500), anchor("top", 800)};
  return font;
}

}  // namespace
}  // namespace kavlo_local

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kavlo_local::font_model::Font kFont = kavlo_local::sample_font();
  kavlo_local::font_model::Font font = kFont;
  font.features.assign(reinterpret_cast<const char*>(data), size);
  auto compiled = kavlo_local::font_build::compile(font, kavlo_local::font_build::Format::kTtf);
  if (!compiled && compiled.error().rfind("features.fea line ", 0) != 0) {
    fuzz::violated("a refusal that names no line: " + compiled.error());
  }
  return 0;
}

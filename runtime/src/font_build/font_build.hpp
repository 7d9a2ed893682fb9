#pragma once

// Compiling a font (a UFO master, read into the font model) into a font file: OpenType with CFF
// outlines ("otf"), TrueType ("ttf"), and the web wrappers WOFF and WOFF2 around TrueType
// outlines.

#include <optional>
#include <string>
#include <string_view>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::font_build {

enum class Format { kOtf, kTtf, kWoff, kWoff2 };

// The format named by its exact lower-case text ("otf", "ttf", "woff", "woff2").
std::optional<Format> parse_format(std::string_view text);

// The font file's bytes. Components are decomposed; glyph 0 is ".notdef" (an empty one is added
// when the font has none); glyph names that PostScript cannot hold are replaced; glyphs on the
// skip-export list are left out. The fixed-layout tables follow the font's info; kerning, mark
// anchors and features.fea become GSUB, GPOS and GDEF; a features.fea with statements the
// compiler does not take is refused by line.
support::Result<std::string> compile(const font_model::Font& font, Format format);

}  // namespace kavlo_local::font_build

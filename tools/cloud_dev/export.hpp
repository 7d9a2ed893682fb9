#pragma once

// Exporting a project: its stored glyphs compiled by the reference runtime's font compiler
// (woff2, woff, otf, ttf), or written as a UFO package and zipped, as the runtime's own export
// does.

#include <string>
#include <string_view>
#include <vector>

#include "cloud_dev/projects.hpp"
#include "model/font_model.hpp"
#include "support/result.hpp"

namespace cloud_dev::font_export {

// "woff2", "woff", "otf", "ttf" or "zip", exactly.
bool known_format(std::string_view format);

// "<family>-<style>.<format>".
std::string file_name(const projects::FontInfo& font, std::string_view format);

kavlo_local::font_model::Font to_model(const projects::FontInfo& font,
                                       const std::vector<projects::Glyph>& glyphs);

// The file's bytes. The error is the compiler's or the file system's text.
support::Result<std::string> build(const projects::FontInfo& font,
                                   const std::vector<projects::Glyph>& glyphs,
                                   std::string_view format);

}  // namespace cloud_dev::font_export

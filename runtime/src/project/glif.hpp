#pragma once

// The .glif files of a UFO layer, one glyph each: format 2 is written; formats 1 and 2 are read.

#include <filesystem>
#include <string>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace glif {

support::Result<font_model::Glyph> read(const std::filesystem::path& path);

std::string write(const font_model::Glyph& glyph);

// A coordinate as files carry it: whole numbers without a fraction, others rounded to 1/1000.
std::string number_text(double value);

}  // namespace glif

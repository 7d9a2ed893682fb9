#pragma once

// Glyph substitution subtables: single substitutions (one glyph for another) and ligatures
// (a sequence of glyphs for one).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavlo_local::gsub_writer {

constexpr uint16_t kSingle = 1, kLigature = 4;

// Each glyph and the glyph that replaces it.
std::vector<std::string> single_subtables(const std::map<uint16_t, uint16_t>& substitutions);

// Each sequence of glyphs and the ligature that replaces it; of the ligatures that start
// with the same glyph, the longer ones are tried first.
std::vector<std::string> ligature_subtables(
    const std::map<std::vector<uint16_t>, uint16_t>& ligatures);

}  // namespace kavlo_local::gsub_writer

#pragma once

// Glyph file names of a UFO glyph layer: the user-name-to-file-name convention of UFO 3, which
// keeps names unique on case-insensitive file systems and legal on every common one.

#include <set>
#include <string>
#include <string_view>

namespace kavlo_local::glyph_names {

// `taken` holds the lower-cased file names already used in the layer; the result is added to it.
std::string file_name(std::string_view glyph_name, std::set<std::string>& taken);

}  // namespace kavlo_local::glyph_names

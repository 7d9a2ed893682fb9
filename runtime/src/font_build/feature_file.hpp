#pragma once

// What the font compiler takes from features.fea: languagesystem statements and glyph class
// definitions, which change nothing in a font without rules, and comments. Any other statement
// (a feature block, a lookup, a rule) is refused by its line instead of shipping a font that
// silently lacks it; kerning comes from kerning.plist and groups.plist instead.

#include <string_view>

#include "support/result.hpp"

namespace feature_file {

support::Status check(std::string_view features);

}  // namespace feature_file

#pragma once

// What the font compiler takes from features.fea: `languagesystem` statements, glyph class
// definitions, `feature` blocks with `script`, `language` and `lookupflag` statements, named
// `lookup` blocks and references to them, and three kinds of rule: single substitutions
// (`sub a by b;`, `sub [a b] by [c d];`, `sub [a b] by c;`), ligature substitutions
// (`sub f i by f_i;`, components may be classes) and pair positioning with an advance
// (`pos a b -10;`, `pos @A @B -10;`, `enum pos @A b -10;`). Any other statement is refused by
// its line instead of shipping a font that silently lacks it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "font_build/gpos_writer.hpp"
#include "font_build/layout_table.hpp"
#include "support/result.hpp"

namespace kavlo_local::feature_file {

enum class Kind { kSingle, kLigature, kPair };

struct Lookup {
  Kind kind = Kind::kSingle;
  uint16_t flags = 0;
  std::map<uint16_t, uint16_t> singles = {};
  std::map<std::vector<uint16_t>, uint16_t> ligatures = {};
  gpos_writer::Pairs glyph_pairs = {};
  std::vector<gpos_writer::ClassPair> class_pairs = {};
};

struct Features {
  // The systems that `languagesystem` declares, or DFLT's default language when none does.
  std::vector<layout_table::LanguageSystem> language_systems;
  std::vector<Lookup> lookups;
  // Each feature's lookups (indices into `lookups`) in each language system that takes it.
  std::map<std::string, std::map<layout_table::LanguageSystem, std::vector<uint16_t>>> features;
};

// The features of `text`, with glyph names resolved through `glyph_ids`.
support::Result<Features> compile(std::string_view text,
                                  const std::map<std::string, uint16_t>& glyph_ids);

}  // namespace kavlo_local::feature_file

#pragma once

// Marks that attach through their anchors, as UFO compilers derive them: a glyph with an anchor
// "_top" is a mark of the class "top" and sits on every other glyph's "top" anchor (the "mark"
// feature); a mark that also has a "top" anchor carries the next mark of that class ("mkmk").
// Ligature anchors ("top_1", …) are not compiled.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "font_build/layout_table.hpp"
#include "model/font_model.hpp"

namespace kavlo_local::mark_writer {

struct Marks {
  std::optional<layout_table::Lookup> mark_to_base;
  // One lookup per anchor class, each filtered to that class's marks so a mark stacks on the
  // last mark of its own class, past marks of others.
  std::vector<layout_table::Lookup> mark_to_mark;
  // The glyph classes (bases and marks) and the mark sets the lookups filter by; nothing when
  // the font has no marks.
  std::optional<std::string> gdef;
  std::set<uint16_t> marks;  // the glyphs that are marks
};

// The attachments of `glyphs`, each glyph's index being its place in the font.
Marks build(const std::vector<font_model::Glyph>& glyphs);

}  // namespace kavlo_local::mark_writer

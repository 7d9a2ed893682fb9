#pragma once

// A Glyphs source with several masters, read as a family: one font per master (its own layer of
// every glyph, its own metrics) placed on the source's axes, and its instances. The axes are
// format 3's `axes` (each master's place in `axesValues`), or format 2's "Axes" custom
// parameter (places in weightValue, widthValue, customValue, customValue1…3), or without that
// weight, width and custom as far as the masters differ on them. Masters' "Axis Location"
// parameters give the axes' user values; "Variable Font Origin" names the default master (else
// the first); instances are listed at their places (format 3's `axesValues`, format 2's
// interpolationWeight …), variable-font settings left out.

#include <filesystem>

#include "import/binary_font.hpp"
#include "support/result.hpp"

namespace kavlo_local::glyphs_family {

support::Result<binary_font::Family> read(const std::filesystem::path& source);

}  // namespace kavlo_local::glyphs_family

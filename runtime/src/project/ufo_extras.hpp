#pragma once

// What a UFO says about the font beyond its glyphs and names: the whole of fontinfo.plist,
// kerning.plist, groups.plist, features.fea and lib.plist's public.skipExportGlyphs.

#include <filesystem>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::ufo_extras {

// Fills the font's info, kerning, groups, features and skip-export list from the UFO in `folder`; files
// that are absent leave them empty.
support::Status read(const std::filesystem::path& folder, font_model::Font& font);

// kerning.plist and groups.plist, each only when the font has some.
support::Status write(const std::filesystem::path& folder, const font_model::Font& font);

}  // namespace kavlo_local::ufo_extras

#pragma once

// What an import source would become: one UFO ("single") or a family ("family"). Font files
// are recognised by their table directories, without decoding any table: OpenType and TrueType
// (also inside collections), WOFF and WOFF2. A font with a 'fvar' table carries several masters
// and becomes a family, as does a collection of several fonts and any designspace. Glyphs
// sources (.glyphs files, .glyphspackage folders) are single when they hold one master, a family
// when they hold more, and refused when they hold none.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kavlo_local::font_sniff {

enum class ImportKind { kSingle, kFamily };

support::Result<ImportKind> inspect(const std::filesystem::path& source);

// The kind of a font file from its bytes; `name` appears in error texts.
support::Result<ImportKind> inspect_font(std::string_view bytes, const std::string& name);

std::string_view text(ImportKind kind);

}  // namespace kavlo_local::font_sniff

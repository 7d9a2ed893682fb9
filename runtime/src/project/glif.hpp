#pragma once

// The .glif files of a UFO layer, one glyph each: format 2 is written; formats 1 and 2 are read,
// with everything GLIF holds. Attributes and elements the model does not know are kept in the
// glyph (font_model::Kept) and written back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::glif {

support::Result<font_model::Glyph> read(const std::filesystem::path& path);

// The format a file declares; only 2.0 is written, so a layer holding others is read-only.
struct Version {
  int format = 0;
  int minor = 0;
  bool writable() const { return format == 2 && minor == 0; }
};

// `where` names the file in error texts; `version`, when given, receives the declared format.
support::Result<font_model::Glyph> read_text(std::string_view text, const std::string& where,
                                            Version* version = nullptr);

std::string write(const font_model::Glyph& glyph);

// Point types by their names, which GLIF and the font API share.
std::string_view point_type_name(font_model::PointType type);
std::optional<font_model::PointType> point_type_named(std::string_view name);

// A coordinate as files carry it: whole numbers without a fraction, others rounded to 1/1000.
std::string number_text(double value);

}  // namespace kavlo_local::glif

#pragma once

// The glyph as the font API carries it (docs/editor-api.md, "Glyph"): checking what a page
// sends, with the runtime's rules and this service's limits, and writing what it reads.

#include <nlohmann/json.hpp>
#include <string_view>

#include "cloud_dev/projects.hpp"
#include "model/font_model.hpp"
#include "support/result.hpp"

namespace cloud_dev::glyph_json {

// A glyph name is 1 to 255 bytes of UTF-8 without control characters or "/".
support::Status check_name(std::string_view name);

// The body of a glyph PUT: the whole glyph. Its "name", when given, must be `name`. The error
// says what is wrong. Repeated unicodes are refused; whole numbers are kept as integers.
support::Result<projects::GlyphData> parse(std::string_view body, std::string_view name);

// The whole glyph with its "revision".
nlohmann::json to_json(const projects::Glyph& glyph);

// The glyph as the font model holds it, for compiling.
kavlo_local::font_model::Glyph model(const projects::Glyph& glyph);

}  // namespace cloud_dev::glyph_json

#pragma once

// A glyph as the font API's JSON (docs/editor-api.md), both ways. Reading checks what a GLIF
// file could not hold (names, unicodes, numbers, point types, plist values); what the JSON does
// not carry (font_model::Kept) is taken over from the glyph it replaces.

#include <nlohmann/json.hpp>
#include <string>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::glyph_json {

using Json = nlohmann::ordered_json;

Json to_json(const font_model::Glyph& glyph);
// The same as JSON text, made much faster, for answers of whole layers.
std::string to_text(const font_model::Glyph& glyph);

support::Result<font_model::Glyph> from_json(const Json& value);

// A number as the API sends it: an integer when it is whole, so a page sees 10 rather than 10.0.
Json number(double value);

// Whether GLIF can carry `name`: 1 to 255 bytes of UTF-8 without control characters.
support::Status check_name(const std::string& name);

// Gives `glyph` the kept attributes and elements of `before`, matched by position, and keeps
// the number kinds of its lib, so that a page that sends back what it got changes nothing.
void keep_unseen(font_model::Glyph& glyph, const font_model::Glyph& before);

}  // namespace kavlo_local::glyph_json

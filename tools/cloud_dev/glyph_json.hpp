#pragma once

// The glyph as the API carries it: checking what a page sends, and writing what it reads.

#include <nlohmann/json.hpp>
#include <string_view>

#include "cloud_dev/projects.hpp"
#include "support/result.hpp"

namespace cloud_dev::glyph_json {

// A glyph name is 1 to 255 bytes of UTF-8 without control characters or "/".
support::Status check_name(std::string_view name);

// The body of a glyph PUT: {"width": number, "unicodes": [int], "contours": [[{"x", "y",
// "type"}]]}, with the point types of GLIF and an optional "smooth": true. The error says what
// is wrong. Repeated unicodes are dropped; whole numbers are kept as integers.
support::Result<projects::GlyphData> parse(std::string_view body);

// {"name", "unicodes", "width", "contours", "revision"}.
nlohmann::json to_json(const projects::Glyph& glyph);

// A number as JSON: an integer when it is whole.
nlohmann::json number(double value);

}  // namespace cloud_dev::glyph_json

#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

// Parses one complete JSON text. The error is the JSON reader's message.
Result<nlohmann::json> parse_json(std::string_view text);

// Compact JSON text. Invalid UTF-8 in strings becomes U+FFFD instead of failing.
std::string to_json_text(const nlohmann::json& value);

}  // namespace support

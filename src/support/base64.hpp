#pragma once

#include <string>
#include <string_view>

namespace support::base64 {

// Standard Base64 with padding.
std::string encode(std::string_view bytes);

// The URL-safe alphabet ("-" and "_") without padding.
std::string encode_url(std::string_view bytes);

}  // namespace support::base64

#pragma once

// Case and blanks of ASCII text, the same in every locale: protocol names, header fields and
// file extensions are compared this way, and bytes beyond ASCII are kept as they are.

#include <string>
#include <string_view>

namespace support {

inline constexpr std::string_view kSpaceAndTab = " \t";
// What isspace() takes in the C locale.
inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

// `text` with A to Z in lower case.
std::string ascii_lower(std::string_view text);

// `text` without the bytes of `blanks` at either end.
std::string_view trim_ascii(std::string_view text, std::string_view blanks = kSpaceAndTab);

}  // namespace support

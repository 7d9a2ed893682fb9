#pragma once

// Small text helpers that readers and writers of several formats share.

#include <string>
#include <string_view>
#include <vector>

namespace kavlo_local::text {

enum class Empty { kKeep, kDrop };

// The parts of `text` between any of the `separators` characters, in order. With kKeep, n
// separators always give n + 1 parts, empty ones included.
std::vector<std::string_view> split(std::string_view text, std::string_view separators,
                                    Empty empty = Empty::kKeep);

// A code point as font sources and the runtime's API write it: upper-case hexadecimal, at least
// four digits ("0041", "1F600").
std::string code_point_hex(char32_t code_point);

}  // namespace kavlo_local::text

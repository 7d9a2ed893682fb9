#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// The reader's text for bytes that are not UTF-8 where text is expected.
inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// Takes the first code point off `text`, which must not be empty. A byte that does not begin a
// well-formed UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF included) is
// taken off alone and yields nothing.
std::optional<char32_t> pop_code_point(std::string_view& text);

// The text with every byte that does not take part in well-formed UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// The text without its leading and trailing Unicode white space (the White_Space property).
// Bytes that are not UTF-8 count as replacement characters, which are no white space.
std::string_view trim_white_space(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code);

// True when the whole text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// The longest start of `text` of at most `limit` bytes that does not end inside a UTF-8
// sequence. A cut is moved back over at most three continuation bytes, the most a character
// has, so text that is not UTF-8 is cut at `limit` rather than lost.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

}  // namespace support

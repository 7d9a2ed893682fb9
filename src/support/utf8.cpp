#include "support/utf8.hpp"

#include <array>

namespace support {

std::optional<char32_t> pop_code_point(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  // The lead byte's top bits give the length; 0 marks a continuation byte or a value of 0xF8 and
  // above.
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || length > text.size()) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  // The mask keeps the lead's payload bits: for length 3 it is 0x0F, so E2 82 AC builds up 0x2,
  // 0x82, then 0x20AC.
  char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next >> 6) != 0x2) {
      // Only the lead is dropped, so the byte that broke the sequence is read afresh: E2 41 42
      // still yields "A" and "B".
      text.remove_prefix(1);
      return std::nullopt;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // Indexed by length. C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is
  // refused.
  static constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  text.remove_prefix(length);
  return code;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Decoding a copy leaves `text` at the start, so the size difference is the sequence's length.
    // A cut-off E2 82 becomes two replacement characters.
    std::string_view rest = text;
    if (pop_code_point(rest)) {
      out.append(text.data(), text.size() - rest.size());
    } else {
      out += "\xEF\xBF\xBD";
    }
    text = rest;
  }
  return out;
}

// The caller must keep to the code point range, as nothing is checked here. U+20AC is written as
// E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    if (!pop_code_point(text)) return false;
  }
  return true;
}

namespace {

bool is_white_space(char32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 ||
         code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
         code == 0x202F || code == 0x205F || code == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t first = std::string_view::npos;
  std::size_t end = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t at = text.size() - rest.size();
    const std::optional<char32_t> code = pop_code_point(rest);
    // Other code points and invalid bytes move `end` forward, so inner spaces survive: "  a b "
    // gives first 2, end 5 and "a b". The result points into the caller's text.
    if (code && is_white_space(*code)) continue;
    if (first == std::string_view::npos) first = at;
    end = text.size() - rest.size();
  }
  if (first == std::string_view::npos) return {};
  return text.substr(first, end - first);
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80;
       ++back) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace support

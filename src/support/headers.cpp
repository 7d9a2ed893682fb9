/*
 * Looks up header fields and checks them on their way in and out. Received lines are stored only
 * after passing the same name and value rules that is_sendable applies to outgoing fields, so both
 * directions rest on is_token and is_field_value.
 */
#include "support/headers.hpp"

#include <strings.h>

#include <algorithm>

#include "support/ascii.hpp"

namespace support {
namespace {

bool is_field_value(std::string_view text) {
  // The explicit length keeps the NUL in the set; a plain literal would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  auto it = std::find_if(headers.begin(), headers.end(), [&](const Header& header) {
    // Without the size check, a name that merely begins with `name` would match.
    return header.name.size() == name.size() &&
           strncasecmp(header.name.data(), name.data(), name.size()) == 0;
  });
  if (it == headers.end()) return std::nullopt;
  return it->value;
}

bool from_origin(const Headers& headers, std::string_view own) {
  const std::optional<std::string> origin = find_header(headers, "origin");
  return !origin || *origin == own;
}

bool is_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

bool is_sendable(const Header& header) {
  return is_token(header.name) && is_field_value(header.value);
}

void add_received_line(std::string_view line, Headers& headers) {
  if (line.empty() || !is_field_value(line)) return;
  if (line.front() == ' ' || line.front() == '\t') {
    if (!headers.empty()) {
      // "a: b" followed by "\tc" gives the value "b c".
      headers.back().value += " ";
      headers.back().value += trim_ascii(line);
    }
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  Header header{ascii_lower(line.substr(0, colon)),
                std::string(trim_ascii(line.substr(colon + 1)))};
  // "Name : x" leaves a blank in the name, so it is dropped here.
  if (is_token(header.name)) headers.push_back(std::move(header));
}

}  // namespace support

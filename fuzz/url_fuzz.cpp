// Feeds untrusted text to support's URL functions. A URL that parses must write out as text
// that parses to the same parts and writes out the same again; a reference resolved against it
// must do the same; the encoders must leave only the characters their forms allow.
// The input's first line is the URL, the rest a reference and form fields.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch.hpp"
#include "support/url.hpp"

namespace {

void check_round_trip(const support::Url& url, const char* what) {
  const std::string text = support::to_string(url);
  auto again = support::parse_url(text);
  if (!again) fuzz::violated(std::string(what) + " writes as a URL that does not parse: " + text);
  if (*again != url) fuzz::violated(std::string(what) + " reads back with other parts: " + text);
  if (support::to_string(*again) != text) {
    fuzz::violated(std::string(what) + " writes differently once read back: " + text);
  }
}

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~").find(c) != std::string_view::npos;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Only unreserved characters and escapes "%XX" (and in a form, "+" and "*").
bool only_escaped(std::string_view text, std::string_view also) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
    } else if (!is_unreserved(text[i]) && also.find(text[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string_view first = input.substr(0, line_end);
  const std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  if (auto url = support::parse_url(first)) {
    check_round_trip(*url, "a parsed URL");
    if (auto resolved = support::resolve(*url, rest)) check_round_trip(*resolved, "a resolved URL");
  }

  if (!only_escaped(support::percent_encode_component(input), "")) {
    fuzz::violated("a percent-encoded component keeps a reserved character");
  }
  const std::vector<std::pair<std::string, std::string>> fields = {
      {std::string(first), std::string(rest)}, {std::string(rest), std::string(first)}};
  const std::string form = support::form_encode(fields);
  const std::size_t separator = form.find('&');
  if (separator == std::string::npos || form.find('&', separator + 1) != std::string::npos ||
      !only_escaped(form, "+*=&") || std::count(form.begin(), form.end(), '=') != 2) {
    fuzz::violated("a form body's fields run into each other: " + form);
  }
  return 0;
}

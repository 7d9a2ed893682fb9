// Feeds untrusted text to support's header handling, both ways. A field the shell would send
// must go out as exactly one line and read back as that same field; the fields read from any
// received head must all be sendable as they are, so a peer's answer passed on to another
// peer cannot inject lines into it. The input's lines are the received head; its first line,
// cut at the first ':', is also a field to send.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scratch.hpp"
#include "support/headers.hpp"

namespace {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  support::Headers received;
  for (std::string_view rest = input; !rest.empty();) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.ends_with('\r')) line.remove_suffix(1);
    support::add_received_line(line, received);
  }
  for (const auto& header : received) {
    if (!support::is_sendable(header)) {
      fuzz::violated("a received field could not be sent on: " + header.name);
    }
  }

  const std::string_view first = input.substr(0, input.find('\n'));
  const std::size_t colon = first.find(':');
  const support::Header outgoing{std::string(first.substr(0, colon)),
                                 colon == std::string_view::npos
                                     ? std::string(input.substr(first.size()))
                                     : std::string(input.substr(colon + 1))};
  if (!support::is_sendable(outgoing)) return 0;
  const std::string line = outgoing.name + ": " + outgoing.value;
  support::Headers sent;
  support::add_received_line(line, sent);
  const support::Header expected{lower(outgoing.name), std::string(trimmed(outgoing.value))};
  if (sent.size() != 1 || sent.front() != expected) {
    fuzz::violated("a sendable field does not read back as one and the same field");
  }
  return 0;
}

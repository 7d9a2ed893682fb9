#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// One HTTP header field, the same along the whole way from a page through the shell to a peer.
struct Header {
  std::string name;
  std::string value;

  friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

// The first value of the named header, names compared without regard to ASCII case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// Whether a request with these headers comes from `own`, a scheme's page. Same-origin requests
// carry no Origin; a cross-origin one names its page, which must be `own` byte for byte ("null"
// from an opaque origin is refused).
bool from_origin(const Headers& headers, std::string_view own);

// RFC 9110 token characters: what a method or a header field's name may consist of.
bool is_token(std::string_view text);

// True when the field can go out as one header line: its name is a token and its value holds
// no CR, LF or NUL that would end the line and smuggle in another.
bool is_sendable(const Header& header);

// Folds one line of a received head, without its line end, into `headers`. "Name: value" adds
// a field, its name in lower case and its value without surrounding blanks; a line that starts
// with a blank continues the last field's value. Anything that could not be sent on as it is
// (see is_sendable) is left out, so a peer's head can never inject lines into another.
void add_received_line(std::string_view line, Headers& headers);

}  // namespace support

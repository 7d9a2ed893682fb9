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

}  // namespace support

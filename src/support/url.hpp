#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace support {

// An absolute URL split into its parts, each in its written (percent-encoded) form.
struct Url {
  std::string scheme{};    // lower case
  std::string user{};      // empty when absent
  std::string password{};  // empty when absent
  // Escapes decoded, but for '%' and bytes that are not printable ASCII; IPv6 in brackets, a
  // zone as "%25zone" inside them.
  std::string host{};
  std::string path{};      // "/" for a URL with an authority and no path
  std::string fragment{};  // empty when absent
  // Absent when the URL names no port or names its scheme's default one (80 for http).
  std::optional<int> port{};
  // Absent when there is no "?"; empty for a URL that ends its path with a bare "?".
  std::optional<std::string> query{};

  friend bool operator==(const Url&, const Url&) = default;
};

// Parses an absolute URL; any scheme is accepted. The error is the URL parser's own text.
Result<Url> parse_url(std::string_view text);

// The URL written out again.
std::string to_string(const Url& url);

// Resolves a reference (absolute, or relative to `base`) the way a page's link would be.
Result<Url> resolve(const Url& base, std::string_view reference);

// "scheme://host" or "scheme://host:port", without a trailing slash.
std::string origin(const Url& url);

// `base` with its path and query replaced. A path gets a leading "/" if it lacks one, so an
// empty path becomes "/".
Url with_path_and_query(const Url& base, std::string path, std::optional<std::string> query);

// An application/x-www-form-urlencoded body: name=value pairs joined by "&", spaces as "+".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

// Percent-encodes every byte except ASCII letters, digits and "-._~".
std::string percent_encode_component(std::string_view text);

}  // namespace support

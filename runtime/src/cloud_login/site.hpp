#pragma once

// The cloud site the runtime signs in to: the address in _internal/desktop-site beside the
// executable, which the shell reads too, so both accept the same addresses.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/url.hpp"

namespace kavlo_local::site {

inline constexpr const char* kSiteFile = "_internal/desktop-site";
inline constexpr const char* kInvalidSite = "Invalid cloud site";

struct Site {
  support::Url url;  // https, or http to a loopback host
  std::string key;   // its origin: what stored sessions are filed under
};

// Whether the URL names this machine: "localhost", "127.0.0.1" or "[::1]".
bool is_loopback(const support::Url& url);

// The address written in `text`, trimmed of white space: https to any host, or http to
// "localhost", "127.0.0.1" or "[::1]". Errors are the URL parser's text or kInvalidSite.
support::Result<Site> parse(std::string_view text);

// The site named in the file `kSiteFile` under the runtime's folder.
support::Result<Site> read(const std::filesystem::path& runtime_folder);

// The site's origin followed by `path` (absolute) and, when not empty, "?" and `query`. The
// site's own path, query and fragment never take part in a call.
std::string address(const Site& site, std::string_view path, std::string_view query = {});

}  // namespace kavlo_local::site

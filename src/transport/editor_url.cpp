/*
 * Decides whether a URL lies on the editor's own origin; text that fails to parse does not.
 */
#include "transport/editor_url.hpp"

namespace editor_protocol {

bool owns_url(const std::string& text) {
  auto url = support::parse_url(text);
  return url && owns_url(*url);
}

bool owns_url(const support::Url& url) {
  return url.scheme == kScheme && url.host == "localhost" && !url.port && url.user.empty() &&
         url.password.empty();
}

}  // namespace editor_protocol

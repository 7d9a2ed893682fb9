/*
 * Decides whether a URL is the editor's own; text that does not parse is answered with false, not
 * with an error.
 */
#include "core/editor_url.hpp"

namespace kavlo::core {

bool is_editor_url(const std::string& text) {
  auto url = support::parse_url(text);
  return url && is_editor_url(*url);
}

bool is_editor_url(const support::Url& url) {
  return url.scheme == kEditorScheme && url.host == "localhost" && !url.port && url.user.empty() &&
         url.password.empty();
}

}  // namespace kavlo::core

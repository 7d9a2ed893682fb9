#pragma once

#include <string>

#include "support/url.hpp"

namespace kavlo::core {

inline constexpr const char* kEditorScheme = "kavlo-editor";
inline constexpr const char* kEditorOrigin = "kavlo-editor://localhost";

// True exactly for kavlo-editor URLs on host "localhost" with no port, user or password.
bool is_editor_url(const std::string& url);
bool is_editor_url(const support::Url& url);

}  // namespace kavlo::core

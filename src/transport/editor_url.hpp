#pragma once

#include <string>

#include "support/url.hpp"

namespace editor_protocol {

inline constexpr const char* kScheme = "kavlo-editor";
inline constexpr const char* kOrigin = "kavlo-editor://localhost";

// True exactly for kavlo-editor URLs on host "localhost" with no port, user or password.
bool owns_url(const std::string& url);
bool owns_url(const support::Url& url);

}  // namespace editor_protocol

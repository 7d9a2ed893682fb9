#pragma once

#include <string>

namespace editor_protocol {

inline constexpr const char* kScheme = "kavlo-editor";
inline constexpr const char* kOrigin = "kavlo-editor://localhost";

// True exactly for kavlo-editor URLs on host "localhost" with no port, user or password.
bool owns_url(const std::string& url);

}  // namespace editor_protocol

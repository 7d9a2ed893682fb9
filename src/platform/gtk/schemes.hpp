#pragma once

// Custom URI schemes: the program's own handlers and the scheme that serves embedded assets.

#include <string>

#include "platform/gtk/state.hpp"

namespace platform::gtk {

// Embedded assets are served from here; "index.html" becomes "kavlo-app://localhost/index.html",
// so every launcher page shares one origin and with it one local storage.
inline constexpr const char* kAssetScheme = "kavlo-app";

// The URL a view loads: a URL without a scheme names an embedded asset, others stay as given.
std::string asset_url(const std::string& url);

void register_scheme(ShellState& state, const std::string& name, SchemeHandler handler);
void register_asset_scheme(ShellState& state);

}  // namespace platform::gtk

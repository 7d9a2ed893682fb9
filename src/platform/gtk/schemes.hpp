#pragma once

// Custom URI schemes: the program's own handlers and the scheme that serves embedded assets.

#include <string>

#include "platform/gtk/state.hpp"

namespace kavlo::platform::gtk {

// The URL a view loads: a URL without a scheme names an embedded asset, others stay as given.
// "index.html" becomes "<asset scheme>://localhost/index.html", so every page made of embedded
// assets shares one origin and with it one local storage.
std::string asset_url(const std::string& asset_scheme, const std::string& url);

void register_scheme(ShellState& state, const std::string& name, SchemeHandler handler);
// Serves the embedded assets under the scheme the options name.
void register_asset_scheme(ShellState& state);

}  // namespace kavlo::platform::gtk

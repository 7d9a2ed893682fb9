#pragma once

// Where the program finds its bundled resources and keeps per-user files, following the XDG
// base directory rules.

#include <string>

#include "support/result.hpp"

namespace kavlo::platform::gtk {

// "<dir of the executable>/share/<folder>" in the build tree, else "<dir>/../share/<folder>".
support::Result<std::string> resource_dir(const std::string& folder);

// $XDG_CONFIG_HOME (or ~/.config) joined with `identifier`, created (mode 0700) if missing.
support::Result<std::string> config_dir(const std::string& identifier);

// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CACHE_HOME (or ~/.cache) joined with `identifier`,
// not created.
std::string data_dir(const std::string& identifier);
std::string cache_dir(const std::string& identifier);

}  // namespace kavlo::platform::gtk

#pragma once

#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "support/result.hpp"

namespace app {

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;  // Base64 of a minisign public-key file
  bool require_signed_version = true;
};

// The configuration the program carries inside itself.
struct Config {
  std::optional<std::string> product_name;
  std::string version;
  std::string identifier;
  platform::WindowSpec launcher_window;
  std::string capability;  // the one page permission set, for every project window
  UpdaterSettings updater;
};

support::Result<Config> produce_config();

// True for a staging build: an identifier whose last 8 bytes are ".staging".
bool staging(const std::string& identifier);

// The product name, or "kavlo.app" when the configuration has none.
std::string product_name_or_default(const Config& config);

}  // namespace app

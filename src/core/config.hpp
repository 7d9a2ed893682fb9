#pragma once

#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "support/result.hpp"

namespace kavlo::core {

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
  std::string asset_scheme;     // serves the launcher page
  std::string bridge_name;      // the page-side end of the command bridge
  std::string resource_folder;  // share/<resource_folder> holds what the program ships
  platform::WindowSpec launcher_window;
  std::string capability;  // the one page permission set, for every project window
  UpdaterSettings updater;
  // A PEM file whose certificates the cloud and update clients trust besides the system's;
  // empty except in test builds.
  std::string extra_ca_bundle;
};

support::Result<Config> produce_config();

// What the desktop backend needs to know of the program.
platform::Options shell_options(const Config& config);

// True for a staging build: an identifier whose last 8 bytes are ".staging".
bool is_staging(const std::string& identifier);

// The product name, or "kavlo.app" when the configuration has none.
std::string product_name_or_default(const Config& config);

}  // namespace kavlo::core

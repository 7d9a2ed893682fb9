/*
 * Builds the program's fixed configuration from literals and build settings, and derives from a
 * configuration what the desktop backend is given.
 */
#include "core/config.hpp"

#include "core/build_settings.hpp"
#include "core/limits.hpp"

namespace kavlo::core {

namespace {
constexpr std::string_view kStagingSuffix = ".staging";
}

// No path here returns a failure, though callers still receive a Result and have to unwrap it.
support::Result<Config> produce_config() {
  Config config;
  config.product_name = "kavlo";
  config.version = build_settings::kVersion;
  config.identifier = "app.kavlo.local.prototype";
  config.asset_scheme = "kavlo-app";
  config.bridge_name = "__kavloBridge";
  config.resource_folder = "kavlo";
  config.launcher_window.label = "launcher";
  config.launcher_window.url = "index.html";
  config.launcher_window.title = "kavlo.app";
  config.launcher_window.size = {1100, 760};
  config.capability = "kavlo-local-desktop";
  config.updater.endpoint = build_settings::kUpdateEndpoint;
  config.updater.pubkey = build_settings::kUpdatePubkey;
  config.updater.require_signed_version = true;
  config.extra_ca_bundle = build_settings::kTestCaBundle;
  return config;
}

platform::Options shell_options(const Config& config) {
  // The icon, the single-instance flag and both size limits are the same whatever Config is passed
  // in; the other values come from it.
  return {.identifier = config.identifier,
          .product_name = product_name_or_default(config),
          .asset_scheme = config.asset_scheme,
          .bridge_name = config.bridge_name,
          .resource_folder = config.resource_folder,
          .icon_file = "icons/kavlo-256.png",
          .single_instance = true,
          .request_body_limit = kRequestBodyLimit,
          .bridge_message_limit = kBridgeMessageLimit};
}

bool is_staging(const std::string& identifier) {
  // Only the end counts: "app.kavlo.staging" matches, while "app.staging.kavlo" and the identifier
  // set in produce_config() do not.
  return identifier.size() >= kStagingSuffix.size() && identifier.ends_with(kStagingSuffix);
}

std::string product_name_or_default(const Config& config) {
  // Only an unset name falls back; a name set to an empty string is returned empty.
  return config.product_name.value_or("kavlo.app");
}

}  // namespace kavlo::core

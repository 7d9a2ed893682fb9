#pragma once

// The updater service: finds, verifies and installs signed releases of the running
// installation. The program decides when; the service knows how.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "support/http.hpp"
#include "support/result.hpp"

namespace kavlo::platform {

// A release the update server offers, with what installing it needs.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string pub_date;
  std::string url;        // the archive
  std::string signature;  // its signature, as the manifest gives it
};

struct UpdaterOptions {
  std::string endpoint;  // the manifest's address
  std::string pubkey;    // the key that signs releases, as configured
  bool require_signed_version = true;
  std::string current_version;  // releases not newer than this are not offered
  std::chrono::seconds timeout{30};
  // Carries the transfers: its proxy and CA certificates are the updates'.
  std::shared_ptr<support::HttpClient> client;
  std::stop_token stop;  // once requested, transfers in flight give up
};

class Updater {
 public:
  virtual ~Updater() = default;

  // The latest release when it is newer than the running version; nothing otherwise.
  virtual support::Result<std::optional<Release>> check() = 0;

  // Downloads the release, verifies its signature and installs it over the running
  // installation. On failure the installation is as it was.
  virtual support::Status install(const Release& release) = 0;
};

// Builds an updater; the error is the service's text.
using UpdaterFactory =
    std::function<support::Result<std::unique_ptr<Updater>>(const UpdaterOptions& options)>;

}  // namespace kavlo::platform

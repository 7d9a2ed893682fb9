#pragma once

// Where the refresh token of each cloud site is kept between runs: the user's keyring through
// the Secret Service when there is one, otherwise a private file in the user's state folder.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/fd.hpp"
#include "support/result.hpp"

namespace kavlo_local::token_store {

namespace fs = std::filesystem;

class Store {
 public:
  virtual ~Store() = default;
  // The refresh token kept for the site, if any.
  virtual support::Result<std::optional<std::string>> load(const std::string& site) = 0;
  virtual support::Status save(const std::string& site, const std::string& refresh_token) = 0;
  // Nothing kept for the site afterwards; forgetting what is not there succeeds.
  virtual support::Status forget(const std::string& site) = 0;
};

// `$XDG_STATE_HOME/kavlo`, or `~/.local/state/kavlo` when that variable is unset or not an
// absolute path.
support::Result<fs::path> state_folder();

// Makes `folder` (mode 0700) and its parents when missing.
support::Status make_private_folder(const fs::path& folder);

// The keyring when a Secret Service answers within `probe_limit`, otherwise the session file in
// `folder`.
support::Result<std::unique_ptr<Store>> open(const fs::path& folder,
                                             std::chrono::milliseconds probe_limit);

// Held by a run while it reads, uses and replaces a site's refresh token: the service rotates
// the token at every use, so two runs using the same one would sign each other out.
class Lock {
 public:
  // Waits until no other run holds the lock of `folder`.
  static support::Result<Lock> take(const fs::path& folder);

 private:
  explicit Lock(support::UniqueFd fd) : m_fd(std::move(fd)) {}
  support::UniqueFd m_fd;  // closing it releases the lock
};

}  // namespace kavlo_local::token_store

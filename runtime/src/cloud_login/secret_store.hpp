#pragma once

// The refresh tokens kept in the user's keyring through the Secret Service (libsecret), one
// item per cloud site under the schema app.kavlo.local.CloudSession with the attribute "site".

#include <chrono>
#include <memory>

#include "cloud_login/token_store.hpp"

namespace kavlo_local::secret_store {

inline constexpr const char* kSchema = "app.kavlo.local.CloudSession";

// The keyring, or nothing when no Secret Service answers within `limit` (there is no session
// bus, nothing owns the service's name on it, or it does not reply in time) or its default
// collection is missing or locked. Never starts a bus.
std::unique_ptr<token_store::Store> connect(std::chrono::milliseconds limit);

}  // namespace kavlo_local::secret_store

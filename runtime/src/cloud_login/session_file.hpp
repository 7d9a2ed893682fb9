#pragma once

// The refresh tokens kept in a file, for machines without a Secret Service: one JSON object
// {"sites": {"<site origin>": "<refresh token>"}} in a file only its owner may read, replaced
// whole at every change so that it never holds half of one.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cloud_login/token_store.hpp"

namespace kavlo_local::session_file {

inline constexpr const char* kFileName = "cloud-session.json";

// The store in `folder`/kFileName. `created` is told the file's path when a save brings the
// file into being, so the user learns where the session went.
std::unique_ptr<token_store::Store> open(std::filesystem::path folder,
                                         std::function<void(const std::filesystem::path&)> created);

}  // namespace kavlo_local::session_file

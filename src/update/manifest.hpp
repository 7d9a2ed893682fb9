#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kavlo::update {

// The entry of the release manifest's "platforms" that this build installs.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// What the update server says of the latest release, for this platform.
struct Manifest {
  std::string version;               // a semantic version
  std::optional<std::string> notes;  // shown to the user
  std::string pub_date;              // RFC 3339
  std::string url;                   // the archive, always https
  std::string signature;             // Base64 of the archive's minisign signature file
};

// Reads the manifest strictly: every member this program uses must be present with its type
// and form, including a signature that reads as one. Unknown members and other platforms'
// entries are ignored.
support::Result<Manifest> read_manifest(std::string_view json,
                                        std::string_view platform = kPlatformKey);

}  // namespace kavlo::update

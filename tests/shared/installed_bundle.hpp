#pragma once

#include <filesystem>

#include "support/files.hpp"

namespace kavlo {

// The bundle an update replaces: an executable "bin/kavlo" that says "old program" and the
// marker "share/kavlo/old-marker", which must be gone afterwards. False when it could not be
// written.
[[nodiscard]] inline bool install_old_bundle(const std::filesystem::path& bundle) {
  namespace fs = std::filesystem;
  fs::create_directories(bundle / "bin");
  fs::create_directories(bundle / "share/kavlo");
  if (!support::write_file(bundle / "bin/kavlo", "old program")) return false;
  fs::permissions(bundle / "bin/kavlo", fs::perms(0755));
  return static_cast<bool>(support::write_file(bundle / "share/kavlo/old-marker", "old"));
}

}  // namespace kavlo

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kavlo::core {

namespace embedded {

// One file of the launcher page, compressed with Brotli at build time.
struct Entry {
  const char* path;
  const char* mime_type;
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;
  const char* csp_hash;  // 'sha256-…' of the original bytes
};

const std::vector<Entry>& entries();

}  // namespace embedded

// An embedded file by its path ("index.html", "/launcher.js"), decompressed.
std::optional<platform::Asset> load_asset(const std::string& path);

// The content-security-policy hash of an embedded file, or nothing when it is not embedded.
std::optional<std::string> asset_csp_hash(const std::string& path);

}  // namespace kavlo::core

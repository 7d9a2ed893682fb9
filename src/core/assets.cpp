/*
 * Looks up files in the embedded table and unpacks them on request. Each load decompresses into a
 * fresh string and nothing is cached, so callers own what they get.
 */
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace kavlo::core {

namespace {

const embedded::Entry* find_entry(std::string path) {
  // One leading slash is dropped, so "/launcher.js" and "launcher.js" find the same entry.
  if (path.starts_with('/')) path.erase(0, 1);
  const auto& table = embedded::entries();
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const embedded::Entry& e) { return path == e.path; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::optional<platform::Asset> load_asset(const std::string& path) {
  const embedded::Entry* entry = find_entry(path);
  if (!entry) return std::nullopt;
  std::string body(entry->original_size, '\0');
  // Goes into the decoder as the buffer's capacity and comes back as the bytes written; a short
  // result would leave trailing zero bytes in the body, so it counts as a failure.
  size_t size = body.size();
  if (BrotliDecoderDecompress(entry->size, entry->data, &size,
                              reinterpret_cast<uint8_t*>(body.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry->original_size) {
    return std::nullopt;
  }
  return platform::Asset{entry->mime_type, std::move(body)};
}

std::optional<std::string> asset_csp_hash(const std::string& path) {
  const embedded::Entry* entry = find_entry(path);
  if (!entry) return std::nullopt;
  return std::string(entry->csp_hash);
}

}  // namespace kavlo::core

// Feeds untrusted text to every reader of update data: minisign keys and signatures (as files
// and in their Base64 forms), release manifests and versions. The first byte picks the reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  namespace minisign = kavlo::update::minisign;
  switch (data[0] % 6) {
    case 0: {
      auto key = minisign::read_public_key(text);
      if (key) (void)minisign::key_id_text(key->key_id);
      break;
    }
    case 1:
      (void)minisign::read_public_key_base64(text);
      break;
    case 2: {
      // A signature that reads is verified against a fixed key and the text itself, so that
      // the verification paths run on hostile input too.
      auto signature = minisign::read_signature(text);
      if (signature) {
        minisign::PublicKey key;
        key.key_id = signature->key_id;
        (void)minisign::verify_release(key, *signature, text, "1.0.0");
      }
      break;
    }
    case 3:
      (void)minisign::read_signature_base64(text);
      break;
    case 4:
      (void)kavlo::update::read_manifest(text);
      break;
    case 5: {
      const std::size_t split = text.find('\0');
      auto a = kavlo::update::parse_version(text.substr(0, split));
      auto b = kavlo::update::parse_version(
          split == std::string_view::npos ? "" : text.substr(split + 1));
      if (a && b) (void)kavlo::update::compare(*a, *b);
      break;
    }
  }
  return 0;
}

#include "cloud_login/pkce.hpp"

#include <sodium.h>

#include <mutex>

#include "support/base64.hpp"

namespace kavlo_local::pkce {

namespace {

// RFC 7636 asks for 32 octets of entropy before encoding.
constexpr std::size_t kVerifierBytes = 32;

void ensure_sodium() {
  static std::once_flag initialised;
  // randombytes stays usable even if sodium_init fails, so its result does not matter here.
  std::call_once(initialised, [] { [[maybe_unused]] int ignored = sodium_init(); });
}

}  // namespace

std::string random_text(std::size_t bytes) {
  ensure_sodium();
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return support::base64::encode_url(raw);
}

std::string challenge_for(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return support::base64::encode_url(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Proof make() {
  Proof proof;
  proof.verifier = random_text(kVerifierBytes);
  proof.challenge = challenge_for(proof.verifier);
  return proof;
}

}  // namespace kavlo_local::pkce

/*
 * Makes random secrets, digests and password hashes with libsodium and compares them. The
 * functions that draw random bytes or hash go through ensure_sodium first, so callers need no
 * start-up call. Raw bytes stay inside the file: what leaves it is hexadecimal, base64url, letters
 * of a given alphabet or libsodium's password format.
 */
#include "cloud_dev/secrets.hpp"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

#include "support/base64.hpp"

namespace cloud_dev::secrets {

namespace {

// Many threads may call this at once; call_once lets one initialize while the others wait.
// sodium_init returns 1 when the library was already set up, so only a negative value is a
// failure.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working random source no secret may be made at all.
    if (sodium_init() < 0) std::abort();
  });
}

std::string sha256(std::string_view text) {
  ensure_sodium();
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The digest may contain zero bytes, so the string is built with an explicit length.
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string to_hex(std::string_view bytes) {
  // sodium_bin2hex also writes a terminating zero, hence the extra byte that pop_back removes: 32
  // bytes need a buffer of 65 and give 64 digits.
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  hex.pop_back();
  return hex;
}

std::string random_bytes(std::size_t count) {
  ensure_sodium();
  std::string bytes(count, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

std::string random_hex(std::size_t bytes) { return to_hex(random_bytes(bytes)); }

std::string random_url_safe(std::size_t bytes) {
  return support::base64::encode_url(random_bytes(bytes));
}

// `letters` must not be empty. randombytes_uniform draws each index without the bias a plain
// remainder would give.
std::string random_text(std::size_t length, std::string_view letters) {
  ensure_sodium();
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += letters[randombytes_uniform(static_cast<std::uint32_t>(letters.size()))];
  }
  return text;
}

std::string digest(std::string_view secret) { return to_hex(sha256(secret)); }

// Each call draws a new salt, so the same password hashes differently every time and can only be
// checked with password_matches.
support::Result<std::string> hash_password(std::string_view password) {
  ensure_sodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return support::fail("Could not hash the password: not enough memory.");
  }
  return std::string(out);
}

bool password_matches(std::string_view hash, std::string_view password) {
  ensure_sodium();
  // libsodium reads a zero-terminated string, which a string_view need not be. The hash is copied
  // into a zeroed buffer, and one that would leave no room for the terminator is refused.
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  char stored[crypto_pwhash_STRBYTES] = {};
  hash.copy(stored, hash.size());
  return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

void spend_password_check_time(std::string_view password) {
  static const std::string kDummy = [] {
    auto hash = hash_password("kavlo-cloud-dev: nobody has this password");
    return hash ? *hash : std::string();
  }();
  (void)password_matches(kDummy, password);
}

bool pkce_matches(std::string_view verifier, std::string_view challenge) {
  return equal(support::base64::encode_url(sha256(verifier)), challenge);
}

bool equal(std::string_view a, std::string_view b) {
  // sodium_memcmp takes one length for both texts, so the sizes must agree before it runs.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace cloud_dev::secrets

#pragma once

// Random secrets, their stored hashes, password hashes and the PKCE check, on libsodium.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace cloud_dev::secrets {

// `bytes` random bytes as lower-case hexadecimal digits.
std::string random_hex(std::size_t bytes);

// `bytes` random bytes in the base64url alphabet, without padding.
std::string random_url_safe(std::size_t bytes);

// Random text from an alphabet of `letters` (at most 256 characters).
std::string random_text(std::size_t length, std::string_view letters);

// The hash under which a code, token or ticket is stored: SHA-256, in hexadecimal. These
// secrets carry 256 random bits, so a plain hash cannot be reversed by guessing.
std::string digest(std::string_view secret);

// A password in libsodium's storage format (Argon2id, interactive limits). The error is the
// library's refusal (out of memory).
support::Result<std::string> hash_password(std::string_view password);

// True when `password` matches `hash`; false also for a hash that is not in the format.
bool password_matches(std::string_view hash, std::string_view password);

// Spends the time a password check takes, for a user who does not exist, so that the answer's
// timing does not tell which names exist.
void spend_password_check_time(std::string_view password);

// True when BASE64URL(SHA-256(verifier)) is `challenge` (RFC 7636, S256).
bool pkce_matches(std::string_view verifier, std::string_view challenge);

// Comparison in time that does not depend on where the texts differ.
bool equal(std::string_view a, std::string_view b);

}  // namespace cloud_dev::secrets

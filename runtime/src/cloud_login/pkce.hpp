#pragma once

// The proof key of an OAuth sign-in (RFC 7636, method S256): the runtime keeps the verifier and
// sends only its hash with the authorization request, so a code caught on its way back through
// the browser is worthless to anyone else.

#include <string>
#include <string_view>

namespace kavlo_local::pkce {

struct Proof {
  std::string verifier;   // 43 characters: 32 random bytes, base64url without padding
  std::string challenge;  // its S256 challenge
};

// A fresh proof from the system's cryptographic generator.
Proof make();

// BASE64URL(SHA-256(ASCII(verifier))), without padding.
std::string challenge_for(std::string_view verifier);

// `bytes` random bytes written as base64url without padding, for verifiers and states.
std::string random_text(std::size_t bytes);

}  // namespace kavlo_local::pkce

#pragma once

// Readers of the minisign key and signature files, and the verification of a signed release.
// The texts are read exactly as the minisign tool writes them; the cryptography is libsodium's.

#include <array>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kavlo::update::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};  // Ed25519
};

enum class Algorithm {
  kLegacy,     // "Ed": the signature covers the file itself
  kPrehashed,  // "ED": the signature covers the file's BLAKE2b-512 hash
};

struct Signature {
  Algorithm algorithm = Algorithm::kPrehashed;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  // Signs `signature` followed by `trusted_comment`, so that the comment cannot be changed.
  std::array<unsigned char, 64> global_signature{};
};

// A public-key file: an untrusted comment line and the key line.
support::Result<PublicKey> read_public_key(std::string_view text);
// The same file as one Base64 text, the form in which the program is configured.
support::Result<PublicKey> read_public_key_base64(std::string_view base64);

// A signature file: untrusted comment, signature, trusted comment, global signature.
support::Result<Signature> read_signature(std::string_view text);
// The same file as one Base64 text, the form in which a release manifest carries it.
support::Result<Signature> read_signature_base64(std::string_view base64);

// The key id as minisign prints it: sixteen upper-case hex digits, most significant first.
std::string key_id_text(const KeyId& id);

// Checks that `signature` was made by `key` over `data` and that its trusted comment is the one
// signed with it.
support::Status verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The version a trusted comment states: the value of its one "version:" field (fields are
// separated by spaces or tabs). Fails when there is none, or more than one.
support::Result<std::string> signed_version(std::string_view trusted_comment);

// verify(), and the trusted comment must state exactly `version`.
support::Status verify_release(const PublicKey& key, const Signature& signature,
                               std::string_view data, std::string_view version);

}  // namespace kavlo::update::minisign

/*
 * Reads minisign public-key and signature texts into fixed-size structures and checks data against
 * them with libsodium. The Base64 variants first unwrap the whole file and then hand it to the
 * plain readers, which split it into lines, check the comment prefixes and decode the binary
 * fields. verify_release is the strictest path: it runs verify first, and takes the version from
 * the trusted comment only once that comment has been authenticated.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace kavlo::update::minisign {

namespace {

using support::fail;
using support::Result;
using support::Status;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// The space belongs to the prefix. The stored comment starts right after it, and verify needs
// exactly those bytes, because the global signature covers them.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kVersionField = "version:";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;  // algorithm, key id, Ed25519 key
// Far beyond any key or signature file; keeps a hostile text from being taken in whole.
constexpr std::size_t kTextLimit = 16 * 1024;

bool sodium_ready() {
  // sodium_init returns 0 the first time and 1 when the library is already initialised, so both
  // count as success. The static runs it once, even with concurrent callers, and remembers a
  // failure too.
  static const bool kReady = sodium_init() >= 0;
  return kReady;
}

// The file's lines without their line ends; a final line end is optional.
Result<std::vector<std::string_view>> lines_of(std::string_view text, std::size_t count,
                                               std::string_view what) {
  // The returned lines are views into text, so the caller must keep that text alive while using
  // them.
  if (text.size() > kTextLimit) return fail(std::string(what) + " is too long");
  std::vector<std::string_view> lines;
  // "a\nb\n" gives two lines, because nothing is left after the final line end. "a\nb\n\n" gives
  // three, the last one empty, and so fails a count of two.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // The exact count is what lets the readers index their lines without further checks.
  if (lines.size() != count) {
    return fail(std::string(what) + " must have " + std::to_string(count) + " lines");
  }
  return lines;
}

// Decodes standard Base64 that must fill exactly `size` bytes.
Result<std::vector<unsigned char>> decode(std::string_view base64, std::size_t size,
                                          std::string_view what) {
  std::vector<unsigned char> bytes(size);
  std::size_t length = 0;
  const char* end = nullptr;
  const std::string invalid = std::string(what) + " is not valid Base64 of the expected length";
  // Given an end pointer, libsodium stops at the first character it cannot decode and may still
  // report success, so end must be compared with the end of the text. Too much data fails the call
  // itself; too little is caught by length. No characters are ignored, so embedded spaces are
  // refused as well.
  if (sodium_base642bin(bytes.data(), bytes.size(), base64.data(), base64.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size() || length != size) {
    return fail(invalid);
  }
  return bytes;
}

// Decodes a whole file given as one Base64 text.
Result<std::string> decode_text(std::string_view base64, std::string_view what) {
  // This bounds the allocation below at 21849 input characters. That can decode to slightly over
  // kTextLimit, and lines_of then applies the exact limit.
  if (base64.size() > kTextLimit * 4 / 3 + 4) return fail(std::string(what) + " is too long");
  // An upper bound that also covers a partial last group: 56 characters reserve 45 bytes, of which
  // 42 may be used. The resize below cuts the text to the real length.
  std::string text(base64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), base64.data(),
                        base64.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size()) {
    return fail(std::string(what) + " is not valid Base64");
  }
  text.resize(length);
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// N comes from the destination, and from must point at that many readable bytes. The callers
// guarantee this by decoding to an exact size first.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& to, const unsigned char* from) {
  std::copy(from, from + N, to.begin());
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view text) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  auto lines = lines_of(text, 2, "The public key");
  if (!lines) return lines.failure();
  if (!starts_with((*lines)[0], kUntrustedPrefix)) {
    return fail("The public key must begin with an untrusted comment");
  }
  auto bytes = decode((*lines)[1], kKeyLineBytes, "The public key");
  if (!bytes) return bytes.failure();
  if ((*bytes)[0] != kKeyAlgorithm[0] || (*bytes)[1] != kKeyAlgorithm[1]) {
    return fail("The public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  // The 42 bytes are laid out as algorithm in 0 to 1, key id in 2 to 9 and key in 10 to 41.
  copy_into(key.key_id, bytes->data() + 2);
  copy_into(key.key, bytes->data() + 10);
  return key;
}

Result<PublicKey> read_public_key_base64(std::string_view base64) {
  // There are two layers of Base64: this one wraps the whole file, and the key line inside it is
  // decoded again by read_public_key.
  auto text = decode_text(base64, "The public key");
  if (!text) return text.failure();
  // The key line is what minisign -G prints on the terminal, so it is the easy thing to paste.
  if (text->size() == kKeyLineBytes && starts_with(*text, kKeyAlgorithm)) {
    return fail("The public key is the key line alone, not the whole public-key file");
  }
  return read_public_key(*text);
}

Result<Signature> read_signature(std::string_view text) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  auto lines = lines_of(text, 4, "The signature");
  if (!lines) return lines.failure();
  if (!starts_with((*lines)[0], kUntrustedPrefix)) {
    return fail("The signature must begin with an untrusted comment");
  }
  auto bytes = decode((*lines)[1], 2 + 8 + 64, "The signature");
  if (!bytes) return bytes.failure();
  Signature signature;
  // Only the case of the second letter differs, and it decides whether verify checks the data
  // itself or its hash.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    signature.algorithm = Algorithm::kLegacy;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.algorithm = Algorithm::kPrehashed;
  } else {
    return fail("The signature uses an unknown algorithm");
  }
  copy_into(signature.key_id, bytes->data() + 2);
  copy_into(signature.signature, bytes->data() + 10);
  if (!starts_with((*lines)[2], kTrustedPrefix)) {
    return fail("The signature's third line must be its trusted comment");
  }
  signature.trusted_comment = std::string((*lines)[2].substr(kTrustedPrefix.size()));
  // This line holds the bare 64 bytes, with no algorithm or key id in front of them.
  auto global = decode((*lines)[3], 64, "The signature's global signature");
  if (!global) return global.failure();
  copy_into(signature.global_signature, global->data());
  return signature;
}

Result<Signature> read_signature_base64(std::string_view base64) {
  auto text = decode_text(base64, "The signature");
  if (!text) return text.failure();
  return read_signature(*text);
}

std::string key_id_text(const KeyId& id) {
  std::string text;
  char digits[3];
  // The id is stored least significant byte first, so it is walked backwards: bytes 01 02 03 04 05
  // 06 07 08 print as 0807060504030201.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    std::snprintf(digits, sizeof digits, "%02X", *byte);
    text += digits;
  }
  return text;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  // Comparing ids first gives a clear message for the wrong key. A matching id proves nothing by
  // itself; the two signature checks below do that.
  if (signature.key_id != key.key_id) {
    return fail("The signature was made with another key (key ID " + key_id_text(signature.key_id) +
                ", expected " + key_id_text(key.key_id) + ")");
  }
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_length = data.size();
  // Declared outside the branch because message may point into it until the signature check is
  // done.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  if (signature.algorithm == Algorithm::kPrehashed) {
    if (crypto_generichash(hash.data(), hash.size(), message, message_length, nullptr, 0) != 0) {
      return fail("The file could not be hashed");
    }
    message = hash.data();
    message_length = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_length,
                                  key.key.data()) != 0) {
    return fail("The signature does not match the file");
  }
  // The order, signature bytes and then comment, must match what was signed. The raw bytes may
  // contain zeros, so the length comes from global.size().
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return fail("The signature's trusted comment was changed after signing");
  }
  return {};
}

Result<std::string> signed_version(std::string_view trusted_comment) {
  std::optional<std::string_view> found;
  std::size_t start = 0;
  // In "file:a version:1.2.0" the fields start at 0 and 7; after the second, start is 21, past the
  // size of 20, and the loop ends.
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    std::string_view field = trusted_comment.substr(start, end - start);
    if (starts_with(field, kVersionField)) {
      // A repeated field is refused even when both values agree. An empty value also counts as
      // found, and is refused after the loop.
      if (found) return fail("The signature states more than one version");
      found = field.substr(kVersionField.size());
    }
    start = end + 1;
  }
  if (!found || found->empty())
    return fail("The signature does not state the version it was made for");
  return std::string(*found);
}

Status verify_release(const PublicKey& key, const Signature& signature, std::string_view data,
                      std::string_view version) {
  if (auto verified = verify(key, signature, data); !verified) return verified;
  auto stated = signed_version(signature.trusted_comment);
  if (!stated) return stated.failure();
  // The texts must be identical, without semantic ordering: "1.2.0+a" does not match "1.2.0".
  if (*stated != version) {
    return fail("The signature was made for version " + *stated + ", not " + std::string(version));
  }
  return {};
}

}  // namespace kavlo::update::minisign

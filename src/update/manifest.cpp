/*
 * Turns the update server's JSON text into a Manifest, checking one member after another and
 * returning at the first that fails, so a caller gets either a filled result or a single error.
 * Version, notes and date come from the root object, while URL and signature come from the entry
 * of the requested platform. The version, URL and signature parsers serve only as checks here:
 * their parsed results are dropped and the original strings are kept. The signature is not matched
 * against a key or an archive at this stage.
 */
#include "update/manifest.hpp"

#include "support/json.hpp"
#include "support/url.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace kavlo::update {

namespace {

using nlohmann::json;
using support::fail;
using support::Result;

const std::string kPrefix = "The update manifest ";

bool digits(std::string_view text, std::size_t at, std::size_t count) {
  // A range past the end is false, so callers may probe a text of unknown length, and the loop
  // over fraction digits stops at its end.
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "2026-12-14T15:52:17Z", with optional fractions of a second and a numeric offset instead of Z.
bool is_rfc3339(std::string_view text) {
  // The length test must precede the direct indexing. Twenty is the 19 characters of date and time
  // plus at least one for the zone, which also makes text[19] below valid.
  if (!digits(text, 0, 4) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2) ||
      text[7] != '-' || !digits(text, 8, 2) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2) || text[13] != ':' || !digits(text, 14, 2) || text[16] != ':' ||
      !digits(text, 17, 2)) {
    return false;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    // With "17.25Z" as the seconds and zone, at goes from 19 to 20 and stops at 22, leaving "Z". A
    // dot without a digit after it is refused.
    std::size_t start = ++at;
    while (digits(text, at, 1)) ++at;
    if (at == start) return false;
  }
  std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
         zone[3] == ':' && digits(zone, 4, 2);
}

// The where text ends up in the messages: it is empty for root members and " for linux-x86_64" for
// members of that platform's entry.
Result<std::string> text_member(const json& object, const char* key, const std::string& where) {
  auto member = object.find(key);
  if (member == object.end()) return fail(kPrefix + "has no \"" + key + "\"" + where);
  if (!member->is_string()) return fail(kPrefix + "\"" + key + "\"" + where + " is not a string");
  return member->get<std::string>();
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text, std::string_view platform) {
  auto parsed = support::parse_json(text);
  if (!parsed) return fail(parsed.error_kind(), kPrefix + "is not JSON: " + parsed.error());
  const json& root = *parsed;
  if (!root.is_object()) return fail(kPrefix + "is not a JSON object");
  Manifest manifest;

  auto version = text_member(root, "version", "");
  if (!version) return version.failure();
  if (auto valid = parse_version(*version); !valid)
    return fail(valid.error_kind(), kPrefix + "version " + valid.error());
  manifest.version = std::move(*version);

  // An absent member and an explicit null both leave notes unset; any other non-string value fails
  // the whole manifest.
  if (auto notes = root.find("notes"); notes != root.end() && !notes->is_null()) {
    if (!notes->is_string()) return fail(kPrefix + "\"notes\" is not a string");
    manifest.notes = notes->get<std::string>();
  }

  auto pub_date = text_member(root, "pub_date", "");
  if (!pub_date) return pub_date.failure();
  if (!is_rfc3339(*pub_date)) return fail(kPrefix + "\"pub_date\" is not an RFC 3339 date");
  manifest.pub_date = std::move(*pub_date);

  auto platforms = root.find("platforms");
  if (platforms == root.end()) return fail(kPrefix + "has no \"platforms\"");
  if (!platforms->is_object()) return fail(kPrefix + "\"platforms\" is not an object");
  const std::string key(platform);
  auto entry = platforms->find(key);
  if (entry == platforms->end()) return fail(kPrefix + "has no release for " + key);
  if (!entry->is_object()) return fail(kPrefix + "entry for " + key + " is not an object");
  const std::string where = " for " + key;

  auto url = text_member(*entry, "url", where);
  if (!url) return url.failure();
  auto parsed_url = support::parse_url(*url);
  if (!parsed_url)
    return fail(parsed_url.error_kind(),
                kPrefix + "\"url\"" + where + " is not a URL: " + parsed_url.error());
  if (parsed_url->scheme != "https" || parsed_url->host.empty()) {
    return fail(kPrefix + "\"url\"" + where + " must use https");
  }
  manifest.url = std::move(*url);

  auto signature = text_member(*entry, "signature", where);
  if (!signature) return signature.failure();
  // Decoding the signature now reports a malformed one before any archive is needed.
  if (auto readable = minisign::read_signature_base64(*signature); !readable) {
    return fail(readable.error_kind(), kPrefix + "\"signature\"" + where + ": " + readable.error());
  }
  manifest.signature = std::move(*signature);
  return manifest;
}

}  // namespace kavlo::update

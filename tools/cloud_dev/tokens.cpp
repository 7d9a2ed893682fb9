/*
 * Codes become grants, and grants carry the access and refresh tokens. Redeeming a code inserts a
 * grant row and its first token pair, and each successful refresh adds another pair under the same
 * grant. Validity hangs on the grant: lookups join to it and skip revoked ones, so setting one
 * flag cuts off its tokens without touching their rows. Callers receive the plain secrets, while
 * the tables hold digests, so lookups hash the presented value first. Each check and the changes
 * that follow from it share one write callback.
 */
#include "cloud_dev/tokens.hpp"

#include "cloud_dev/secrets.hpp"

namespace cloud_dev::tokens {

namespace {

constexpr std::size_t kSecretBytes = 32;

// Inside a write transaction: a new access and refresh token under the grant.
Issued issue_tokens(store::Connection& db, std::int64_t grant_id, std::int64_t access_lifetime) {
  // One reading of the clock, in milliseconds, serves both the cleanup and the new expiry times.
  std::int64_t now = store::now_ms();
  // Expired tokens are dropped as new ones are made, so the tables stay small.
  db.prepare("DELETE FROM access_tokens WHERE expires_at <= ?").bind(now).run();
  // This also removes used refresh tokens, but only once they expire; until then the row must
  // stay, because refresh() recognises a repeated token by it.
  db.prepare("DELETE FROM refresh_tokens WHERE expires_at <= ?").bind(now).run();
  Issued issued{secrets::random_hex(kSecretBytes), secrets::random_url_safe(kSecretBytes),
                access_lifetime};
  // Lifetimes are in seconds and the clock in milliseconds: a lifetime of 3600 gives now +
  // 3600000.
  db.prepare("INSERT INTO access_tokens (hash, grant_id, expires_at) VALUES (?, ?, ?)")
      .bind(secrets::digest(issued.access_token), grant_id, now + access_lifetime * 1000)
      .run();
  db.prepare("INSERT INTO refresh_tokens (hash, grant_id, expires_at) VALUES (?, ?, ?)")
      .bind(secrets::digest(issued.refresh_token), grant_id, now + kRefreshLifetime * 1000)
      .run();
  return issued;
}

}  // namespace

support::Result<std::string> issue_code(store::Connection& db, const CodeRequest& request) {
  std::string code = secrets::random_url_safe(kSecretBytes);
  auto stored = db.write([&](store::Connection& db) {
    std::int64_t now = store::now_ms();
    // A row whose expires_at equals now is deleted here, and redeem_code() refuses it too, since
    // it asks for expires_at > now.
    db.prepare("DELETE FROM authorization_codes WHERE expires_at <= ?").bind(now).run();
    db.prepare(
          "INSERT INTO authorization_codes "
          "(hash, user_id, client_id, redirect_uri, code_challenge, expires_at) "
          "VALUES (?, ?, ?, ?, ?, ?)")
        .bind(secrets::digest(code), request.user_id, request.client_id, request.redirect_uri,
              request.code_challenge, now + kCodeLifetime * 1000)
        .run();
    return true;
  });
  // The code leaves this function only after the write succeeded, so a caller never holds one that
  // was not stored.
  if (!stored) return stored.failure();
  return code;
}

support::Result<std::optional<Issued>> redeem_code(store::Connection& db,
                                                   const CodeRedemption& redemption,
                                                   std::int64_t access_lifetime) {
  return db.write([&](store::Connection& db) -> std::optional<Issued> {
    std::string hash = secrets::digest(redemption.code);
    auto code = db.prepare(
        "SELECT user_id, client_id, redirect_uri, code_challenge FROM authorization_codes "
        "WHERE hash = ? AND expires_at > ?");
    code.bind(hash, store::now_ms());
    // Unknown, used and expired codes all end here, and the caller cannot tell them apart.
    if (!code.next()) return std::nullopt;
    std::int64_t user_id = code.integer(0);
    // A failed attempt leaves the code to the client that holds the right verifier.
    if (code.text(1) != redemption.client_id || code.text(2) != redemption.redirect_uri ||
        !secrets::pkce_matches(redemption.code_verifier, code.text(3))) {
      return std::nullopt;
    }
    // Deleting the row is what makes the code single-use; it comes after the checks and in the
    // same write as the new grant.
    db.prepare("DELETE FROM authorization_codes WHERE hash = ?").bind(hash).run();
    db.prepare("INSERT INTO grants (user_id, client_id, created_at) VALUES (?, ?, ?)")
        .bind(user_id, redemption.client_id, store::now_ms())
        .run();
    // The id is read before issue_tokens() runs, as its own inserts would change the last inserted
    // id.
    return issue_tokens(db, db.last_insert_id(), access_lifetime);
  });
}

support::Result<std::optional<Issued>> refresh(store::Connection& db,
                                               std::string_view refresh_token,
                                               std::string_view client_id,
                                               std::int64_t access_lifetime) {
  return db.write([&](store::Connection& db) -> std::optional<Issued> {
    std::string hash = secrets::digest(refresh_token);
    auto found = db.prepare(
        "SELECT grants.id, grants.client_id, refresh_tokens.used FROM refresh_tokens "
        "JOIN grants ON grants.id = refresh_tokens.grant_id "
        "WHERE refresh_tokens.hash = ? AND refresh_tokens.expires_at > ? AND NOT grants.revoked");
    found.bind(hash, store::now_ms());
    // A token of another client returns before the reuse check, so presenting it neither marks it
    // used nor revokes the grant.
    if (!found.next() || found.text(1) != client_id) return std::nullopt;
    std::int64_t grant_id = found.integer(0);
    if (found.integer(2) != 0) {
      // Someone holds a token that was already exchanged: neither holder may go on.
      db.prepare("UPDATE grants SET revoked = 1 WHERE id = ?").bind(grant_id).run();
      return std::nullopt;
    }
    // The row is marked rather than deleted, so that a second use finds used = 1 and revokes the
    // grant.
    db.prepare("UPDATE refresh_tokens SET used = 1 WHERE hash = ?").bind(hash).run();
    return issue_tokens(db, grant_id, access_lifetime);
  });
}

support::Status revoke(store::Connection& db, std::string_view token) {
  auto done = db.write([token](store::Connection& db) {
    std::string hash = secrets::digest(token);
    // The token's kind is not known, so both are tried. For an access token the subquery yields
    // NULL, which equals no id, and no grant changes. A refresh token already used still ends its
    // grant while its row exists.
    db.prepare(
          "UPDATE grants SET revoked = 1 "
          "WHERE id = (SELECT grant_id FROM refresh_tokens WHERE hash = ?)")
        .bind(hash)
        .run();
    db.prepare("DELETE FROM access_tokens WHERE hash = ?").bind(hash).run();
    return true;
  });
  if (!done) return done.failure();
  return {};
}

support::Result<std::optional<std::int64_t>> user_of(store::Connection& db,
                                                     std::string_view access_token) {
  return db.read([access_token](store::Connection& db) -> std::optional<std::int64_t> {
    auto found = db.prepare(
        "SELECT grants.user_id FROM access_tokens "
        "JOIN grants ON grants.id = access_tokens.grant_id "
        "WHERE access_tokens.hash = ? AND access_tokens.expires_at > ? AND NOT grants.revoked");
    // The expiry is checked here because expired rows stay until the next tokens are issued.
    found.bind(secrets::digest(access_token), store::now_ms());
    if (!found.next()) return std::nullopt;
    return found.integer(0);
  });
}

}  // namespace cloud_dev::tokens

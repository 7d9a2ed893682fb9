#pragma once

// What a sign-in leaves in the store: single-use authorization codes, grants, access tokens
// and rotating refresh tokens (RFC 6749, PKCE per RFC 7636). Only hashes are stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_dev/store.hpp"
#include "support/result.hpp"

namespace cloud_dev::tokens {

// The one client: the desktop application, a public client without a secret.
inline constexpr std::string_view kClientId = "kavlo-desktop";
// Lifetimes in seconds.
inline constexpr std::int64_t kCodeLifetime = 60;
inline constexpr std::int64_t kDefaultAccessLifetime = 3600;
inline constexpr std::int64_t kRefreshLifetime = 30 * 24 * 3600;

struct Issued {
  std::string access_token;  // 64 lower-case hexadecimal digits
  std::string refresh_token;
  std::int64_t expires_in = 0;
};

struct CodeRequest {
  std::int64_t user_id = 0;
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;  // S256
};

// A new authorization code for the request, valid once within kCodeLifetime.
support::Result<std::string> issue_code(store::Connection& db, const CodeRequest& request);

struct CodeRedemption {
  std::string code;
  std::string client_id;
  std::string redirect_uri;
  std::string code_verifier;
};

// Tokens for a code that is known, unused, unexpired, issued to this client for this
// redirect URI, and whose challenge the verifier answers; nothing otherwise. The code is
// used up by the redemption that succeeds.
support::Result<std::optional<Issued>> redeem_code(store::Connection& db,
                                                   const CodeRedemption& redemption,
                                                   std::int64_t access_lifetime);

// New tokens for a valid refresh token of this client, which stops working (rotation); nothing
// when it is unknown, expired or revoked. A token presented again after its rotation ends its
// whole grant: every token issued under it stops working.
support::Result<std::optional<Issued>> refresh(store::Connection& db,
                                               std::string_view refresh_token,
                                               std::string_view client_id,
                                               std::int64_t access_lifetime);

// Ends the grant of a refresh token, with every token issued under it; an access token ends
// alone. Unknown tokens are ignored (RFC 7009).
support::Status revoke(store::Connection& db, std::string_view token);

// The user of a valid (known, unexpired, unrevoked) access token.
support::Result<std::optional<std::int64_t>> user_of(store::Connection& db,
                                                     std::string_view access_token);

}  // namespace cloud_dev::tokens

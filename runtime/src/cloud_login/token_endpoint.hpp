#pragma once

// The site's OAuth token endpoints: POST /oauth/token redeems an authorization code or a
// refresh token for a new access token and a new refresh token; POST /oauth/revoke ends a
// sign-in (RFC 7009).

#include <optional>
#include <string>

#include "cloud_login/site.hpp"
#include "support/result.hpp"

namespace kavlo_local::token_endpoint {

inline constexpr const char* kClientId = "kavlo-desktop";

struct Tokens {
  std::string access_token;  // 64 hexadecimal digits
  std::string refresh_token;
};

// Each answers the tokens, or nothing when the service says the grant is no longer good
// (invalid_grant: used, expired or revoked). Errors name what went wrong without the secrets.
support::Result<std::optional<Tokens>> redeem_code(const site::Site& site, const std::string& code,
                                                   const std::string& verifier,
                                                   const std::string& redirect_uri);
support::Result<std::optional<Tokens>> refresh(const site::Site& site,
                                               const std::string& refresh_token);

// Ends the grant of the refresh token at the service, with every token issued under it.
support::Status revoke(const site::Site& site, const std::string& refresh_token);

// A token answer's body read as the tokens (status 200), nothing (400 invalid_grant), or the
// reason of a refusal.
support::Result<std::optional<Tokens>> read_answer(long status, const std::string& body);

}  // namespace kavlo_local::token_endpoint

#pragma once

// The OAuth 2.0 endpoints of the desktop sign-in: the authorization code grant with PKCE (RFC
// 6749, 7636) for a native app on a loopback redirect (RFC 8252), token refresh with rotation,
// and revocation (RFC 7009).

#include <string_view>

#include "cloud_dev/context.hpp"
#include "cloud_dev/http_message.hpp"

namespace cloud_dev::oauth {

// GET /oauth/authorize: the sign-in page, or a refusal.
http::Reply authorize_page(Context& context, const http::Request& request);

// POST /oauth/authorize: the sign-in form's answer.
http::Reply authorize_submit(Context& context, const http::Request& request);

// POST /oauth/token.
http::Reply token(Context& context, const http::Request& request);

// POST /oauth/revoke.
http::Reply revoke(Context& context, const http::Request& request);

// True for "http://127.0.0.1:<port>/<path>": an explicit port from 1 to 65535, a path of
// printable ASCII, no query and no fragment.
bool loopback_redirect(std::string_view uri);

}  // namespace cloud_dev::oauth

#pragma once

// The HTML of the sign-in step: the form a user fills in, and the refusal of a request that
// cannot be answered with a redirect.

#include <string>
#include <string_view>

#include "cloud_dev/http_message.hpp"

namespace cloud_dev::sign_in_page {

// The form. It posts to /oauth/authorize the hidden fields (the authorization request's own
// parameters, as given), "username", "password", and "action": "sign_in" or "cancel".
std::string form(const http::Fields& request, std::string_view username, bool wrong_credentials);

// A page that says why the request is refused.
std::string refusal(std::string_view reason);

}  // namespace cloud_dev::sign_in_page

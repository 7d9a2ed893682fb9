#pragma once

// The one way to the cloud service: a request shaped as if it were addressed to the shell is
// replayed against the cloud site with the user's token, and the answer is screened.

#include <string_view>

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "support/http.hpp"

namespace kavlo::cloud {

// The path on which the cloud serves stored images.
inline constexpr std::string_view kImagePath = "/desktop/client/image";

// Sends the request (only the path and query of its URL count) to the cloud site. Never
// fails: every problem is answered with a bare status (401, 502, 503), and a good answer
// carries only its content type, "no-store" and "nosniff" besides its status and body.
platform::SchemeResponse api(core::App& app, support::HttpClient& client,
                             platform::SchemeRequest request);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(int status);

// "503 Service Unavailable": the code and its reason phrase, for messages.
std::string status_text(int status);

}  // namespace kavlo::cloud

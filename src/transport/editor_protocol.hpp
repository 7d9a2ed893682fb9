#pragma once

// The kavlo-editor scheme: every request of an editor page is replayed to the local runtime
// that serves the page's project, and the runtime's answer is handed back to the page.

#include <string>

#include "app/state.hpp"
#include "platform/platform.hpp"
#include "support/http.hpp"
#include "support/result.hpp"
#include "transport/editor_url.hpp"

namespace editor_protocol {

inline constexpr const char* kClientFailed = "Could not initialize the local editor transport";

// Builds the editor transport client (no proxy, no redirects) and registers the scheme's
// handler with the shell. Called once at start-up, before any window exists; the error text
// begins with kClientFailed.
support::Status register_scheme(app::App& app);

// The admission test: a URL of the page's own origin and, when the request names an origin,
// exactly that one.
bool allowed_request(const platform::SchemeRequest& request);

// Replays the request against the runtime at `base_url` and returns the runtime's status, its
// allowed headers and its whole body. Any failure to send or to read is an error.
support::Result<platform::SchemeResponse> forward(support::HttpClient& client,
                                                  const std::string& base_url,
                                                  platform::SchemeRequest request);

}  // namespace editor_protocol

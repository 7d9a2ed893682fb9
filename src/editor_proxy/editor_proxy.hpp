#pragma once

// The kavlo-editor scheme: every request of an editor page is replayed to the local runtime
// that serves the page's project, and the runtime's answer is handed back to the page.

#include <optional>

#include "core/app.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace kavlo::editor_proxy {

inline constexpr const char* kClientFailed = "Could not initialize the local editor transport";

// Registers the scheme's handler with the shell; its requests go through the app's runtime
// transport (see app::create_clients, which fails with kClientFailed when it cannot make one).
// Called once at start-up, before any window exists; without the transport it fails with
// kClientFailed.
support::Status register_scheme(core::App& app);

// The admission test: a URL of the page's own origin and, when the request names an origin,
// exactly that one. The parsed URL of an admitted request; nothing otherwise.
std::optional<support::Url> admitted_url(const platform::SchemeRequest& request);

}  // namespace kavlo::editor_proxy

#pragma once

// The kavlo-cloud scheme of cloud views: the editor's static files from the runtime's assets
// folder, the page's API calls forwarded to the cloud, and stored images fetched through the
// cloud's image endpoint.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "support/url.hpp"

namespace kavlo::cloud {

inline constexpr const char* kCloudScheme = "kavlo-cloud";
inline constexpr std::string_view kCloudOrigin = "kavlo-cloud://localhost";
// A cloud view shows this path followed by its project's uid.
inline constexpr std::string_view kEditPage = "/edit/";
// The editor's files, in the resource directory.
inline constexpr const char* kAssetsFolder = "local-runtime/kavlo-local/_internal/editor-assets";

// Registers the scheme's handler; it keeps its own reference to the app's cloud client, which
// must exist by then. Called once at start-up.
void register_scheme(core::App& app);

// True for kavlo-cloud URLs on host "localhost" with no port, user name or password.
bool owns(const support::Url& url);
bool owns(const std::string& url);

// 1 to 64 ASCII letters, digits, "-" and "_".
bool valid_uid(std::string_view text);

// A bare status: no headers, empty body.
platform::SchemeResponse empty(int status);

// One file of the editor's assets folder for a request path. The editor page ("/edit/<uid>",
// answered with index.html) gets the cable address written in and admitted by its policy; it
// is refused with 401 when there is no cable address, that is nobody has signed in.
platform::SchemeResponse asset(const std::filesystem::path& folder, std::string_view path,
                               const std::optional<support::Url>& cable);

// Whether the scheme handles a request from this view at all (label, URL and origin).
bool admitted(const std::string& label, const platform::SchemeRequest& request);

// Answers an admitted request; blocks for files and the network, so it runs on the pool.
platform::SchemeResponse route(core::App& app, support::HttpClient& client,
                               const std::string& label, platform::SchemeRequest request);

}  // namespace kavlo::cloud

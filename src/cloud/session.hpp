#pragma once

// The cloud sign-in: the token runs of the local runtime, signing in, and the check that gives
// every cloud call a current token.

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/app.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace kavlo::cloud {

inline constexpr const char* kInvalidAuthorization = "Invalid cloud authorization response";
inline constexpr const char* kInvalidSite = "Invalid cloud site";

// What sign-in says when the installation names no cloud site at all: a build in which the
// development service never ran, or a bundle shipped without an address.
std::string no_cloud_configured(const std::filesystem::path& site_file);
// Where the cloud site's address ships, in the resource directory.
inline constexpr const char* kSiteFile = "local-runtime/kavlo-local/_internal/desktop-site";
// A token is refreshed this long after the run that produced it finished.
inline constexpr std::chrono::seconds kTokenLifetime{840};

enum class TokenRun { kLogin, kRefresh };

// Runs the runtime in a token mode and waits for it, without a time limit but until `stop`
// (the program's exit) ends the run: the token it printed (empty only when a refresh reports
// nobody signed in), or why there is none.
support::Result<std::string> native_token(const std::filesystem::path& runtime, TokenRun run,
                                          std::stop_token stop = {});

// What a token run printed on standard output, judged: the token, or the invalid-response text.
support::Result<std::string> token_from_output(std::string_view out, TokenRun run);

// The text of a token run's stream: invalid UTF-8 replaced, white space trimmed at both ends.
std::string stream_text(std::string_view bytes);

// The site address as written in the site file, checked: https anywhere, or http to a
// loopback host.
support::Result<support::Url> site_address(std::string_view file_content);

// Reads the site address, runs the login run and replaces the shared session. The slot is
// locked only for the swap, so calls in flight keep the earlier session until then.
support::Status sign_in(core::App& app);

// Ends the sign-in: the shared session is emptied, so that no cloud call uses it any more, then
// the runtime forgets the sign-in it keeps and has the service end it. The error is what the
// runtime said when it failed; the session is emptied all the same.
support::Status sign_out(core::App& app);

struct Credentials {
  support::Url base_url;
  std::string token;
};

// The status a call is to be answered with when it has no usable token: 401 (nobody signed
// in) or 503 (a due refresh failed).
struct Refusal {
  int status;
};

// The site and a current token, refreshing the token first when it is due. The slot stays
// locked through a refresh, so that only one runs and the calls behind it find its result.
std::variant<Credentials, Refusal> fresh_credentials(core::App& app);

}  // namespace kavlo::cloud

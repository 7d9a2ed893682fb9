/*
 * Obtains, stores and renews the cloud token by running the local runtime as a child process and
 * judging its exit status and output. Signing in fills the shared session slot, signing out
 * empties it, and fresh_credentials() reads it for each cloud call, renewing the token once its
 * lifetime is over. Login and logout run the child without holding the slot's lock; a refresh
 * holds it on purpose.
 */
#include "cloud/session.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <vector>

#include "local/runtime_process.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/runtime_protocol.hpp"
#include "support/utf8.hpp"

namespace kavlo::cloud {

namespace {

namespace protocol = support::runtime_protocol;

constexpr int kUnauthorized = 401;
constexpr int kUnavailable = 503;
constexpr std::size_t kTokenLength = 64;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string stream_text(std::string_view bytes) {
  return std::string(support::trim_white_space(support::replace_invalid_utf8(bytes)));
}

support::Result<std::string> token_from_output(std::string_view out, TokenRun run) {
  std::string text = stream_text(out);
  // An empty refresh result is a success with an empty token, which fresh_credentials() later
  // turns into 401. After a login, empty output fails the length test below and is an error.
  if (run == TokenRun::kRefresh && text.empty()) return text;
  if (text.size() == kTokenLength && std::all_of(text.begin(), text.end(), is_hex)) return text;
  return support::fail(kInvalidAuthorization);
}

support::Result<std::string> native_token(const std::filesystem::path& runtime, TokenRun run,
                                          std::stop_token stop) {
  try {
    const char* mode = run == TokenRun::kLogin ? protocol::kCloudLogin : protocol::kCloudRefresh;
    auto output = support::run_captured({runtime.string(), mode}, std::move(stop));
    if (!output) return output.failure();
    // Standard output is judged only after exit status 0; otherwise the runtime's error text
    // becomes the failure message.
    if (output->status != 0) return support::fail(stream_text(output->err));
    return token_from_output(output->out, run);
  } catch (const std::exception& error) {
    return support::fail(error.what());
  }
}

support::Result<support::Url> site_address(std::string_view file_content) {
  // Invalid bytes are refused here rather than replaced as in stream_text(), so a damaged address
  // is reported and not altered.
  if (!support::valid_utf8(file_content)) return support::fail(support::kNotUtf8);
  auto url = support::parse_url(std::string(support::trim_white_space(file_content)));
  if (!url) return url.failure();
  const bool loopback =
      url->host == "localhost" || url->host == "127.0.0.1" || url->host == "[::1]";
  if (url->scheme != "https" && !(url->scheme == "http" && loopback)) {
    return support::fail(kInvalidSite);
  }
  return url;
}

std::string no_cloud_configured(const std::filesystem::path& site_file) {
  return "No cloud service is configured for this installation. To use one, write the cloud "
         "site's address (https://…) into " +
         site_file.string() +
         ", or run make cloud-dev in the source folder to start a development service.";
}

support::Status sign_in(core::App& app) {
  auto resources = app.shell.resource_dir();
  if (!resources) return resources.failure();
  const std::filesystem::path site_file = std::filesystem::path(*resources) / kSiteFile;
  auto content = support::read_file(site_file);
  std::error_code error;
  // The hint about configuring a site is given only when the file is known to be absent. If the
  // check itself fails, or the file exists but cannot be read, the original read error is returned
  // below.
  if (!content && !std::filesystem::exists(site_file, error) && !error) {
    return support::fail(no_cloud_configured(site_file));
  }
  if (!content) return content.failure();
  auto site = site_address(*content);
  if (!site) return site.failure();
  auto runtime = local::runtime_path(app);
  if (!runtime) return runtime.failure();
  // The login run may wait for the user in a browser, so it runs before the slot is locked.
  auto token = native_token(*runtime, TokenRun::kLogin, app.exiting.get_token());
  if (!token) return token.failure();
  // The clock is read after the login run has ended, so time spent in the browser does not shorten
  // the token's life. Any failure before this point leaves an earlier session in place.
  core::CloudSession session{std::move(*site), std::move(*runtime), std::move(*token),
                             app.cloud_session.now() + kTokenLifetime};
  auto slot = app.cloud_session.lock();
  *slot = std::move(session);
  return {};
}

support::Status sign_out(core::App& app) {
  std::optional<std::filesystem::path> runtime;
  {
    // The runtime's path is copied before the session that holds it is destroyed. The lock ends
    // with this block, so the logout run below does not hold up other calls.
    auto slot = app.cloud_session.lock();
    if (*slot) runtime = (*slot)->runtime;
    *slot = std::nullopt;
  }
  // The runtime keeps its sign-in beyond this program's life, so it is asked even when this
  // program has signed in to nobody yet.
  if (!runtime) {
    auto located = local::runtime_path(app);
    if (!located) return located.failure();
    runtime = std::move(*located);
  }
  auto output =
      support::run_captured({runtime->string(), protocol::kCloudLogout}, app.exiting.get_token());
  if (!output) return output.failure();
  if (output->status != 0) return support::fail(stream_text(output->err));
  return {};
}

std::variant<Credentials, Refusal> fresh_credentials(core::App& app) {
  auto slot = app.cloud_session.lock();
  if (!*slot) return Refusal{kUnauthorized};
  core::CloudSession& session = **slot;
  // With a lifetime of 840 seconds, a call at second 839 uses the stored token and one at second
  // 840 refreshes it.
  if (app.cloud_session.now() >= session.expires) {
    // Refreshed under the lock: the calls waiting behind it then find the new expiry.
    auto token = native_token(session.runtime, TokenRun::kRefresh, app.exiting.get_token());
    // The old token and expiry stay as they were, so the next call tries the refresh again.
    if (!token) return Refusal{kUnavailable};
    session.token = std::move(*token);
    session.expires = app.cloud_session.now() + kTokenLifetime;
  }
  // A refresh that found nobody signed in has still moved the expiry forward, so calls get 401
  // without another run until that time passes.
  if (session.token.empty()) return Refusal{kUnauthorized};
  // Both values are copied, so the caller can use them after the lock is released.
  return Credentials{session.base_url, session.token};
}

}  // namespace kavlo::cloud

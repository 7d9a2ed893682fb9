/*
 * Sends form posts to the cloud site and turns the replies into tokens, a rejected grant or an
 * error. redeem_code and refresh differ only in the form they build; both go through
 * post_for_tokens, which passes the status and body to read_answer. revoke uses post directly and
 * looks at the status alone. An empty optional is not a failure: it says the grant is spent, and a
 * caller has to tell it apart from a Result that holds an error.
 */
#include "cloud_login/token_endpoint.hpp"

#include <chrono>

#include "support/http.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

namespace kavlo_local::token_endpoint {

namespace {

// The shell waits for a token run without a limit of its own; a service that accepted the
// connection and then says nothing must not keep the user waiting for ever.
constexpr auto kAnswerLimit = std::chrono::seconds(60);
constexpr const char* kUnreachable = "Could not reach the cloud service: ";
constexpr const char* kSilent = "The cloud service did not answer.";
constexpr const char* kInvalidAnswer = "The cloud service sent an invalid token answer.";

bool is_hex_token(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string text_member(const nlohmann::json& json, const char* name) {
  auto found = json.find(name);
  // An absent member and one of another type both come back as an empty string, so callers test
  // for emptiness only.
  return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Posts the form to the site's endpoint at `path`: the answer, or why there is none.
support::Result<support::HttpResponse> post(const site::Site& site, const std::string& path,
                                            std::vector<std::pair<std::string, std::string>> form) {
  // A proxy would see the codes and tokens of a site that never leaves this machine.
  const support::Proxy proxy =
      site::is_loopback(site.url) ? support::Proxy::kNone : support::Proxy::kFromEnvironment;
  // A run of the runtime's sign-in commands makes a request or two: each has a client of its own.
  auto client = support::HttpClient::create(proxy, KAVLO_TEST_CA_BUNDLE);
  if (!client) return support::fail(client.error_kind(), kUnreachable + client.error());
  support::HttpRequest request;
  request.method = "POST";
  request.url = site::address(site, path);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  form.emplace_back("client_id", kClientId);
  request.body = support::form_encode(form);
  request.options.time_limit = kAnswerLimit;
  auto response = (*client)->send(request);
  if (!response) {
    if (response.error_kind() == support::ErrorKind::kTimedOut) {
      return support::fail(support::ErrorKind::kTimedOut, kSilent);
    }
    return support::fail(response.error_kind(), kUnreachable + response.error());
  }
  return response;
}

support::Result<std::optional<Tokens>> post_for_tokens(
    const site::Site& site, std::vector<std::pair<std::string, std::string>> form) {
  auto response = post(site, "/oauth/token", std::move(form));
  if (!response) return response.failure();
  return read_answer(response->status, response->body);
}

}  // namespace

support::Result<std::optional<Tokens>> read_answer(long status, const std::string& body) {
  auto json = support::parse_json(body);
  // Guards the uses of *json below: a refusal may carry a body that is no JSON object, such as a
  // proxy's HTML page, and is still reported by its status.
  const bool object = json && json->is_object();
  if (status == 200) {
    if (!object) return support::fail(kInvalidAnswer);
    Tokens tokens{text_member(*json, "access_token"), text_member(*json, "refresh_token")};
    // Both tokens are required. An answer with a good access token but no refresh token fails, as
    // there would be nothing to store for the next run.
    if (!is_hex_token(tokens.access_token) || tokens.refresh_token.empty()) {
      return support::fail(kInvalidAnswer);
    }
    return std::optional<Tokens>(std::move(tokens));
  }
  const std::string error = object ? text_member(*json, "error") : std::string();
  // Both parts must match. A 401 with invalid_grant, or a 400 with invalid_request, is reported as
  // an error, so a caller does not take it for a dead grant and drop the stored token.
  if (status == 400 && error == "invalid_grant") return std::optional<Tokens>();
  std::string reason = "The cloud service refused the sign-in (" + std::to_string(status);
  if (!error.empty()) reason += " " + error;
  reason += ").";
  // With status 503, error "busy" and message "Try later.", the reason reads "The cloud service
  // refused the sign-in (503 busy). Try later."
  if (const std::string message = object ? text_member(*json, "message") : ""; !message.empty()) {
    reason += " " + message;
  }
  return support::fail(reason);
}

support::Result<std::optional<Tokens>> redeem_code(const site::Site& site, const std::string& code,
                                                   const std::string& verifier,
                                                   const std::string& redirect_uri) {
  // An OAuth service checks redirect_uri and code_verifier against what the authorization request
  // carried, so both must come from the same sign-in attempt as the code.
  return post_for_tokens(site, {{"grant_type", "authorization_code"},
                                {"code", code},
                                {"redirect_uri", redirect_uri},
                                {"code_verifier", verifier}});
}

support::Result<std::optional<Tokens>> refresh(const site::Site& site,
                                               const std::string& refresh_token) {
  return post_for_tokens(site, {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}});
}

support::Status revoke(const site::Site& site, const std::string& refresh_token) {
  auto response = post(site, "/oauth/revoke", {{"token", refresh_token}});
  if (!response) return response.failure();
  if (response->status != 200) {
    return support::fail("The cloud service refused the sign-out (" +
                         std::to_string(response->status) + ").");
  }
  return {};
}

}  // namespace kavlo_local::token_endpoint

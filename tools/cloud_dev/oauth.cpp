/*
 * Serves an OAuth sign-in with authorization codes and PKCE for a single known client.
 * authorize_page shows the form, and authorize_submit checks the posted request again, signs the
 * user in and redirects to the app with a code. token then trades that code, or later a refresh
 * token, for new tokens, and revoke takes one back. check_request guards both authorize steps and
 * must pass before a handler uses the request's fields. Codes, tokens and users are kept through
 * context.db, so nothing is remembered here between requests.
 */
#include "cloud_dev/oauth.hpp"

#include <algorithm>
#include <cctype>

#include "cloud_dev/accounts.hpp"
#include "cloud_dev/sign_in_page.hpp"
#include "cloud_dev/tokens.hpp"
#include "support/url.hpp"

namespace cloud_dev::oauth {

namespace {

using http::field;
using http::Fields;
using http::Reply;

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
// Also applied to the challenge in check_request. An S256 challenge is a SHA-256 hash in base64url
// without padding, which is 43 characters.
constexpr std::size_t kMinVerifier = 43, kMaxVerifier = 128;  // RFC 7636 §4.1
constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Takes an unsigned char because isalnum is undefined for negative values other than EOF.
bool unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The redirect that carries an answer back to the app: the code or an error, and the state.
Reply answer_app(const Fields& request, const std::string& name, const std::string& value) {
  std::string location =
      *field(request, "redirect_uri") + "?" + name + "=" + support::percent_encode_component(value);
  if (auto state = field(request, "state")) {
    location += "&state=" + support::percent_encode_component(*state);
  }
  return http::redirect(std::move(location));
}

// What an authorization request (GET or POST) gets before the user's answer counts: a refusal
// page when the app cannot be told (RFC 6749 §4.1.2.1), an error redirect when the request is
// otherwise wrong, or nothing when it may go on.
std::optional<Reply> check_request(const std::optional<Fields>& request) {
  if (!request) {
    return http::html_reply(400, sign_in_page::refusal("The request's parameters are malformed."));
  }
  // The client and the redirect address are checked before the first answer_app, which would
  // otherwise redirect to an unchecked address or read a missing one. A missing field compares
  // unequal to the expected value, so it needs no test of its own.
  if (field(*request, "client_id") != std::string(tokens::kClientId)) {
    return http::html_reply(400, sign_in_page::refusal("The request names an unknown app."));
  }
  auto redirect_uri = field(*request, "redirect_uri");
  if (!redirect_uri || !loopback_redirect(*redirect_uri)) {
    return http::html_reply(
        400, sign_in_page::refusal("The request's redirect address is not allowed."));
  }
  if (field(*request, "response_type") != "code") {
    return answer_app(*request, "error", "unsupported_response_type");
  }
  auto challenge = field(*request, "code_challenge");
  bool challenge_ok = challenge && challenge->size() >= kMinVerifier &&
                      challenge->size() <= kMaxVerifier &&
                      std::all_of(challenge->begin(), challenge->end(), unreserved);
  // The method must be named: a missing code_challenge_method is refused like any other value than
  // "S256".
  if (!challenge_ok || field(*request, "code_challenge_method") != "S256") {
    return answer_app(*request, "error", "invalid_request");
  }
  return std::nullopt;
}

// Uses "error_description" where http::error_reply has "message", since OAuth clients read the
// standard names.
Reply token_error(std::string_view code, std::string_view description) {
  Reply reply = http::json_reply(400, {{"error", code}, {"error_description", description}});
  reply.headers = {{"Cache-Control", "no-store"}};
  return reply;
}

Reply store_error(const std::string& text) { return http::error_reply(500, "server_error", text); }

Reply issued_reply(const tokens::Issued& issued) {
  Reply reply = http::json_reply(200, {{"access_token", issued.access_token},
                                       {"token_type", "Bearer"},
                                       {"expires_in", issued.expires_in},
                                       {"refresh_token", issued.refresh_token}});
  reply.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
  return reply;
}

// Nothing stands for both a wrong content type and a malformed form; callers do not tell them
// apart. Parameters are ignored, so a value with "; charset=UTF-8" after the type passes.
std::optional<Fields> form_body(const http::Request& request) {
  if (http::media_type(request.header("content-type").value_or("")) != kFormType) {
    return std::nullopt;
  }
  return http::form_decode(request.body);
}

Reply redeem(Context& context, const Fields& form) {
  auto code = field(form, "code");
  auto redirect_uri = field(form, "redirect_uri");
  auto verifier = field(form, "code_verifier");
  if (!code || !redirect_uri || !verifier) {
    return token_error("invalid_request", "code, redirect_uri and code_verifier are required.");
  }
  // The answer has two layers: a failed Result is a store error and gives 500, while a successful
  // one holding nothing is a refused code and gives 400 "invalid_grant". refresh reads its answer
  // the same way.
  auto issued = tokens::redeem_code(
      context.db, {*code, std::string(tokens::kClientId), *redirect_uri, *verifier},
      context.settings.token_lifetime);
  if (!issued) return store_error(issued.error());
  if (!*issued) {
    return token_error("invalid_grant",
                       "The code is unknown, used or expired, or does not match this request.");
  }
  return issued_reply(**issued);
}

Reply refresh(Context& context, const Fields& form) {
  auto refresh_token = field(form, "refresh_token");
  if (!refresh_token) return token_error("invalid_request", "refresh_token is required.");
  auto issued = tokens::refresh(context.db, *refresh_token, tokens::kClientId,
                                context.settings.token_lifetime);
  if (!issued) return store_error(issued.error());
  if (!*issued) {
    return token_error("invalid_grant", "The refresh token is unknown, used, expired or revoked.");
  }
  return issued_reply(**issued);
}

}  // namespace

bool loopback_redirect(std::string_view uri) {
  if (uri.substr(0, kLoopbackPrefix.size()) != kLoopbackPrefix) return false;
  uri.remove_prefix(kLoopbackPrefix.size());
  std::size_t digits = 0;
  while (digits < uri.size() && std::isdigit(static_cast<unsigned char>(uri[digits]))) ++digits;
  // At most five digits keep stoi from overflowing; 70000 gets through here and is refused below.
  // A leading zero rules out port 0 and forms like "08080".
  if (digits == 0 || digits > 5 || uri[0] == '0') return false;
  int port = std::stoi(std::string(uri.substr(0, digits)));
  if (port > 65535) return false;
  std::string_view path = uri.substr(digits);
  if (path.empty() || path.front() != '/') return false;
  // Leaves printable ASCII without spaces, so no line break can get into the Location header.
  // Other characters must come percent-encoded.
  return std::all_of(path.begin(), path.end(),
                     [](unsigned char c) { return c > 0x20 && c < 0x7f && c != '?' && c != '#'; });
}

Reply authorize_page(Context&, const http::Request& request) {
  std::optional<Fields> fields;
  // A malformed query leaves fields empty, which check_request answers with its refusal page. Once
  // that returns nothing, fields is known to hold a value.
  if (request.query_ok) fields = request.query;
  if (auto refused = check_request(fields)) return *refused;
  return http::html_reply(200, sign_in_page::form(*fields, "", false));
}

Reply authorize_submit(Context& context, const http::Request& request) {
  // The authorization parameters come back in the posted form and are checked from the start,
  // since nothing ties this request to the page shown earlier.
  auto form = form_body(request);
  if (auto refused = check_request(form)) return *refused;
  // Cancelling is answered before the name and password are read, so it works with both left
  // empty.
  if (field(*form, "action") == "cancel") return answer_app(*form, "error", "access_denied");

  // form_decode drops empty values, so a blank input and a missing one are the same here and both
  // reach sign_in as "".
  std::string username = field(*form, "username").value_or("");
  std::string password = field(*form, "password").value_or("");
  auto user = accounts::sign_in(context.db, username, password);
  if (!user) return store_error(user.error());
  // A refused sign-in is not an error reply: the form is shown again with status 200 and the typed
  // name, and its last argument is true here but false on the first page.
  if (!*user) return http::html_reply(200, sign_in_page::form(*form, username, true));

  // These fields can be read without a test because check_request has found them present. The code
  // is stored with the redirect address and the challenge, which redeem_code needs for its
  // comparison with the token request.
  auto code = tokens::issue_code(
      context.db, {(*user)->id, *field(*form, "client_id"), *field(*form, "redirect_uri"),
                   *field(*form, "code_challenge")});
  if (!code) return store_error(code.error());
  return answer_app(*form, "code", *code);
}

// Checks that both fields are present before their values, so a request without grant_type gets
// "invalid_request" and not "unsupported_grant_type". The client is checked before either grant
// runs, which is why redeem and refresh pass kClientId without looking at the form's client_id.
Reply token(Context& context, const http::Request& request) {
  auto form = form_body(request);
  if (!form) return token_error("invalid_request", "The body is not a well-formed form.");
  auto client_id = field(*form, "client_id");
  auto grant_type = field(*form, "grant_type");
  if (!client_id || !grant_type) {
    return token_error("invalid_request", "grant_type and client_id are required.");
  }
  if (*client_id != tokens::kClientId) return token_error("invalid_client", "Unknown client.");
  if (*grant_type == "authorization_code") return redeem(context, *form);
  if (*grant_type == "refresh_token") return refresh(context, *form);
  return token_error("unsupported_grant_type",
                     "grant_type is authorization_code or refresh_token.");
}

// A malformed form or one without a token also gets status 200 and an empty object; only a failure
// from tokens::revoke gives 500.
Reply revoke(Context& context, const http::Request& request) {
  auto form = form_body(request);
  if (form) {
    if (auto token = field(*form, "token")) {
      if (auto revoked = tokens::revoke(context.db, *token); !revoked) {
        return store_error(revoked.error());
      }
    }
  }
  return http::json_reply(200, nlohmann::json::object());
}

}  // namespace cloud_dev::oauth

#pragma once

// The browser's side of a sign-in to kavlo-cloud-dev (OAuth 2.0 authorization code with PKCE),
// done over HTTP as a user in a browser would: open the authorization page, fill in its form,
// and follow or report where the service sends the browser. Used by the service's fixture
// (cloud_dev_service.hpp) and by scripted browsers that stand in for $BROWSER.

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/base64.hpp"
#include "support/http.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace support::testing {

namespace oauth_browser_detail {

inline std::string random_url_safe(std::size_t bytes) {
  if (sodium_init() < 0) return {};
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return support::base64::encode_url(raw);
}

inline std::string html_unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), plain);
    }
  }
  return text;
}

// The double-quoted attribute `name` of one tag's text.
inline std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  std::string key = " " + name + "=\"";
  std::size_t start = tag.find(key);
  if (start == std::string::npos) return std::nullopt;
  start += key.size();
  std::size_t end = tag.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return html_unescape(tag.substr(start, end - start));
}

// Every <input type="hidden"> of the page, by name.
inline std::vector<std::pair<std::string, std::string>> hidden_fields(const std::string& page) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::size_t at = page.find("<input"); at != std::string::npos;
       at = page.find("<input", at + 1)) {
    std::string tag = page.substr(at, page.find('>', at) - at);
    if (attribute(tag, "type") != "hidden") continue;
    auto name = attribute(tag, "name");
    if (name) fields.emplace_back(*name, attribute(tag, "value").value_or(""));
  }
  return fields;
}

// A form field's text decoded ("+" is a space), by curl.
inline std::string form_unescape(std::string text) {
  std::replace(text.begin(), text.end(), '+', ' ');
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
  if (!decoded) return {};
  std::string out(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return out;
}

}  // namespace oauth_browser_detail

// A PKCE verifier and its S256 challenge (RFC 7636).
struct Pkce {
  std::string verifier;
  std::string challenge;
};

inline Pkce make_pkce() {
  Pkce pkce{oauth_browser_detail::random_url_safe(32), {}};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(pkce.verifier.data()),
                     pkce.verifier.size());
  pkce.challenge = support::base64::encode_url(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return pkce;
}

// The query pairs of a URL (the callback the browser was sent to), decoded.
inline std::map<std::string, std::string> query_of(const std::string& url) {
  std::map<std::string, std::string> fields;
  std::size_t question = url.find('?');
  if (question == std::string::npos) return fields;
  std::string query = url.substr(question + 1, url.find('#') - question - 1);
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = std::min(query.find('&', start), query.size());
    std::string pair = query.substr(start, end - start);
    std::size_t equals = pair.find('=');
    if (!pair.empty()) {
      fields[oauth_browser_detail::form_unescape(pair.substr(0, equals))] =
          equals == std::string::npos
              ? ""
              : oauth_browser_detail::form_unescape(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return fields;
}

// The authorization page's address for the desktop client.
inline std::string authorize_url(const std::string& address, const std::string& redirect_uri,
                                 const std::string& state, const std::string& challenge) {
  return address + "oauth/authorize?" +
         support::form_encode({{"response_type", "code"},
                               {"client_id", "kavlo-desktop"},
                               {"redirect_uri", redirect_uri},
                               {"state", state},
                               {"code_challenge", challenge},
                               {"code_challenge_method", "S256"}});
}

// What a user does in the browser: opens the authorization page at `url`, fills in the user
// name and password, and presses the button whose action is `action` ("sign_in" or "cancel").
// The result is where the service then sends the browser (the app's callback with a code or an
// error, and the state). The error is "Wrong user name or password." when the page says so, or
// says what else went wrong. Redirects are not followed: the Location is the answer.
inline support::Result<std::string> sign_in_in_browser(const std::string& url,
                                                       const std::string& user,
                                                       const std::string& password,
                                                       const std::string& action = "sign_in",
                                                       const std::string& extra_ca_bundle = "") {
  auto client = support::HttpClient::create(support::Proxy::kNone, extra_ca_bundle);
  if (!client) return client.failure();
  auto page = (*client)->send({"GET", url, {}, ""});
  if (!page) return page.failure();
  if (page->status != 200) {
    return support::fail("The authorization page answered " + std::to_string(page->status));
  }
  auto form_start = page->body.find("<form");
  if (form_start == std::string::npos) return support::fail("The page has no sign-in form.");
  std::string form_tag =
      page->body.substr(form_start, page->body.find('>', form_start) - form_start);
  auto action_path = oauth_browser_detail::attribute(form_tag, "action").value_or("");
  auto base = support::parse_url(url);
  if (!base) return base.failure();
  auto target = support::resolve(*base, action_path);
  if (!target) return target.failure();

  auto fields = oauth_browser_detail::hidden_fields(page->body);
  fields.emplace_back("username", user);
  fields.emplace_back("password", password);
  fields.emplace_back("action", action);
  auto answer = (*client)->send({"POST",
                                 support::to_string(*target),
                                 {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 support::form_encode(fields)});
  if (!answer) return answer.failure();
  if (answer->status == 200 &&
      answer->body.find("Wrong user name or password.") != std::string::npos) {
    return support::fail("Wrong user name or password.");
  }
  auto location = support::find_header(answer->headers, "location");
  if (answer->status != 302 || !location) {
    return support::fail("The sign-in answered " + std::to_string(answer->status) +
                         " without a redirect.");
  }
  return *location;
}

// The whole of what a browser does for `url`: sign_in_in_browser(), then a GET of where it was
// sent (the app's loopback callback), whose answer is returned.
inline support::Result<support::HttpResponse> browse_sign_in(
    const std::string& url, const std::string& user, const std::string& password,
    const std::string& action = "sign_in") {
  auto location = sign_in_in_browser(url, user, password, action);
  if (!location) return location.failure();
  auto client = support::HttpClient::create(support::Proxy::kNone);
  if (!client) return client.failure();
  return (*client)->send({"GET", *location, {}, ""});
}

}  // namespace support::testing

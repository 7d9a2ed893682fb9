/*
 * Replays a page's request against the cloud site and filters what comes back. api() first obtains
 * credentials, then rebuilds the request from the path, query, body and a short list of headers,
 * sends it, and checks the answer's status and content type before building a fresh response.
 * Problems along the way become a response with a status and nothing else. The remaining functions
 * turn status codes into text for messages.
 */
#include "cloud/transport.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "cloud/session.hpp"
#include "core/limits.hpp"
#include "support/url.hpp"

namespace kavlo::cloud {

namespace {

constexpr int kBadGateway = 502;
// Lets the service tell a desktop token from the tokens of its other clients.
constexpr std::string_view kTokenPrefix = "kavlo_cloud_";

// The page's request headers the cloud may see, in the order they are sent.
constexpr std::array<const char*, 5> kCopiedHeaders = {
    "content-type", "x-kavlo-drafts", "x-window-id", "x-component-schema-version", "if-match"};
// Image types are compared with the media type alone, as whole strings, while the accepted types
// below are matched as prefixes of the full header value.
constexpr std::array<std::string_view, 4> kImageTypes = {"image/jpeg", "image/webp", "image/png",
                                                         "image/gif"};
constexpr std::array<std::string_view, 3> kAcceptedTypes = {
    "application/json", "application/octet-stream", "image/png"};
constexpr const char* kDefaultType = "application/json";

platform::SchemeResponse bare(int status) { return {status, {}, {}}; }

// A value the page can be handed as it is: visible ASCII, spaces and tabs only.
bool is_visible_text(std::string_view value) {
  // Line breaks and other control characters fail, and so does every byte from 0x80 up: it is
  // negative where char is signed and above 0x7E where it is not. An empty value passes.
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The path and query of a request URL, which may be a full URL or only its path and query.
support::Result<std::pair<std::string, std::optional<std::string>>> path_and_query(
    const std::string& uri) {
  // The scheme and host put in front only make a bare path parseable; they are dropped again,
  // because the caller takes just the path and query. The image requests built in scheme.cpp
  // arrive in this short form.
  auto url = support::parse_url(uri.starts_with('/') ? "kavlo-cloud://localhost" + uri : uri);
  if (!url) return url.failure();
  // The query stays optional, so a URL without one is kept apart from a URL that has an empty one.
  return std::pair{url->path.empty() ? std::string("/") : url->path, url->query};
}

}  // namespace

platform::SchemeResponse api(core::App& app, support::HttpClient& client,
                             platform::SchemeRequest request) {
  // Credentials come first, so without a session the answer is 401 whatever the URL looks like.
  // This call may block while a token refresh runs.
  auto credentials = fresh_credentials(app);
  if (auto* refusal = std::get_if<Refusal>(&credentials)) return bare(refusal->status);
  // The names refer to the values inside `credentials`, which must therefore outlive their use
  // below.
  auto& [site, token] = std::get<Credentials>(credentials);

  auto target = path_and_query(request.url);
  if (!target) return bare(kBadGateway);
  // This has to be decided before the path is moved into the outgoing URL.
  const bool image = target->first == kImagePath;
  support::HttpRequest outgoing;
  outgoing.method = std::move(request.method);
  outgoing.url = support::to_string(
      support::with_path_and_query(site, std::move(target->first), std::move(target->second)));
  outgoing.headers.push_back({"authorization", "Bearer " + std::string(kTokenPrefix) + token});
  outgoing.headers.push_back({"accept", "application/json"});
  // Only listed headers that are present are copied. Anything else the page sent, such as a cookie
  // or an authorization header of its own, stays behind, and "accept" is the fixed value above.
  for (const char* name : kCopiedHeaders) {
    if (auto value = support::find_header(request.headers, name)) {
      outgoing.headers.push_back({name, std::move(*value)});
    }
  }
  outgoing.body = request.body.joined();
  // Caps how much of the answer is taken in, as the whole body is held in memory before it is
  // handed on.
  outgoing.options.body_limit = core::kResponseBodyLimit;

  // A failure to send and a body cut short end alike: the page learns only that it failed.
  auto reply = client.send(outgoing);
  if (!reply) return bare(kBadGateway);
  const int status = static_cast<int>(reply->status);
  const bool success = status >= 200 && status < 300;

  // A type the page cannot be handed as it is counts as no type at all.
  const std::optional<std::string> found = support::find_header(reply->headers, "content-type");
  std::string content_type = found.value_or("");
  const bool has_type = found.has_value() && is_visible_text(content_type);
  // Clearing the value leaves the media type below empty too, so an unusable type cannot match any
  // list.
  if (!has_type) content_type.clear();
  // Parameters are cut off: "image/png; q=1" becomes "image/png". Without a semicolon find()
  // returns npos and the whole value is kept.
  const std::string_view media_type =
      std::string_view(content_type).substr(0, content_type.find(';'));

  // A successful image answer must name one of the image types, and a missing type is refused as
  // well. Error statuses are not held to this list.
  if (image && success &&
      (!has_type ||
       std::find(kImageTypes.begin(), kImageTypes.end(), media_type) == kImageTypes.end())) {
    return bare(kBadGateway);
  }
  // Redirects are never followed, and a page must not be sent elsewhere either.
  if (status >= 300 && status < 400) return bare(kBadGateway);
  // A missing type is let through here and labelled with the default type further down. Prefix
  // matching lets "application/json; charset=utf-8" pass.
  if (!image && has_type &&
      std::none_of(kAcceptedTypes.begin(), kAcceptedTypes.end(),
                   [&](std::string_view type) { return content_type.starts_with(type); })) {
    // A success with an unexpected type is useless to the page, so 200 with "text/html" becomes
    // 502. An error keeps its meaning without its body: 404 with "text/html" becomes a bare 404.
    return bare(success ? kBadGateway : status);
  }

  platform::SchemeResponse response;
  response.status = status;
  // The header list is written from scratch, so other headers from the cloud, cookies among them,
  // do not reach the page.
  response.headers = {{"content-type", has_type ? content_type : kDefaultType},
                      {"cache-control", "no-store"},
                      {"x-content-type-options", "nosniff"}};
  response.body = std::move(reply->body);
  return response;
}

// Each result points at a string literal, so callers may keep the view for as long as they like.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      // Codes without a case end here, so status_text(299) gives "299 <unknown status code>".
      return "<unknown status code>";
  }
}

std::string status_text(int status) {
  return std::to_string(status) + " " + std::string(reason_phrase(status));
}

}  // namespace kavlo::cloud

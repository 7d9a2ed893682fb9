#include "cloud_dev/http_message.hpp"

#include <glib.h>

#include <algorithm>

#include "support/ascii.hpp"
#include "support/json.hpp"

namespace cloud_dev::http {

namespace {

// A form's name or value: "+" is a space, and only then are the escapes undone, so that "%2B"
// stays a plus.
std::optional<std::string> form_component(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return percent_decode(spaced);
}

}  // namespace

std::optional<std::string> Request::header(const std::string& name) const {
  auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

Reply json_reply(int status, const nlohmann::json& body) {
  return {status, "application/json", support::to_json_text(body), {}, {}};
}

// For handlers whose clients expect "error" and "message"; the key names are part of the answer's
// shape.
Reply error_reply(int status, std::string_view code, std::string_view message) {
  return json_reply(status, {{"error", code}, {"message", message}});
}

Reply html_reply(int status, std::string body) {
  Reply reply{status, "text/html; charset=utf-8", std::move(body), {}, {}};
  // The sign-in pages: never cached, never framed, no scripts, no referrer to the callback.
  reply.headers = {{"Cache-Control", "no-store"},
                   {"Content-Security-Policy",
                    "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"},
                   {"X-Frame-Options", "DENY"},
                   {"Referrer-Policy", "no-referrer"}};
  return reply;
}

// The location goes into the header as given, so the caller must have encoded it already.
Reply redirect(std::string location) {
  Reply reply{302, "", "", {}, {}};
  reply.headers = {{"Location", std::move(location)}, {"Cache-Control", "no-store"}};
  return reply;
}

std::optional<Fields> form_decode(std::string_view text) {
  Fields fields;
  std::vector<std::string> seen;
  while (!text.empty()) {
    std::size_t end = std::min(text.find('&'), text.size());
    std::string_view pair = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    auto name = form_component(pair.substr(0, equals));
    auto value = form_component(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    if (std::find(seen.begin(), seen.end(), *name) != seen.end()) return std::nullopt;
    seen.push_back(*name);
    if (!value->empty()) fields[*name] = std::move(*value);
  }
  return fields;
}

std::optional<std::string> percent_decode(std::string_view text) {
  // GLib's own unescaping: any byte may come out (NUL too), and a "%" without two hex digits
  // after it refuses the whole text. Its form decoders would also refuse a pair without "=" or
  // text that is not UTF-8, which this service takes.
  GBytes* bytes = g_uri_unescape_bytes(text.empty() ? "" : text.data(),
                                       static_cast<gssize>(text.size()), nullptr, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string decoded(size == 0 ? "" : data, size);
  g_bytes_unref(bytes);
  return decoded;
}

std::optional<std::vector<std::string>> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  while (!path.empty()) {
    std::size_t end = std::min(path.find('/'), path.size());
    // Decoding after the split keeps "/a%2Fb" as the one segment "a/b".
    auto segment = percent_decode(path.substr(0, end));
    if (!segment) return std::nullopt;
    segments.push_back(std::move(*segment));
    if (end == path.size()) break;
    path.remove_prefix(end + 1);
    // A trailing "/" leaves an empty last segment, so "/fonts/" is not "/fonts".
    if (path.empty()) segments.emplace_back();
  }
  return segments;
}

std::string media_type(std::string_view content_type) {
  return support::ascii_lower(support::trim_ascii(content_type.substr(0, content_type.find(';')),
                                                  support::kAsciiWhiteSpace));
}

// One pass over the input, so the "&" of an entity just written is not escaped again. Both quote
// characters are covered, which lets the result stand inside a quoted attribute as well as in
// text.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> field(const Fields& fields, const std::string& name) {
  auto found = fields.find(name);
  if (found == fields.end()) return std::nullopt;
  return found->second;
}

}  // namespace cloud_dev::http

#pragma once

// Requests and replies as the service's handlers see them, apart from the HTTP server that
// carries them, and the small text codings they need.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloud_dev::http {

using Fields = std::map<std::string, std::string>;

struct Request {
  std::string method;
  std::string path;  // as received: percent-encoded
  Fields query;      // decoded; empty when the query is malformed (see query_ok)
  bool query_ok = true;
  Fields headers;  // names in lower case; repeated fields joined with ", "
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

// A text for every websocket on the cable of one project.
struct CableMessage {
  std::string uid;
  std::string text;
};

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent once the reply is on its way; a change is announced only after its commit.
  std::vector<CableMessage> cable;
};

// JSON answers are "application/json"; invalid UTF-8 in their strings becomes U+FFFD.
Reply json_reply(int status, const nlohmann::json& body);
// {"error": code, "message": message}.
Reply error_reply(int status, std::string_view code, std::string_view message);
Reply html_reply(int status, std::string body);
Reply redirect(std::string location);

// Decodes application/x-www-form-urlencoded text ("+" is a space). Fields without a value
// count as absent (RFC 6749 §3.1); nothing when a name repeats or an escape is broken.
std::optional<Fields> form_decode(std::string_view text);

std::optional<std::string> percent_decode(std::string_view text);

// The path's segments, each percent-decoded; nothing when one does not decode. "/a/b" gives
// {"a", "b"}, "/" gives {}.
std::optional<std::vector<std::string>> path_segments(std::string_view path);

// The media type of a Content-Type value: before any ";", trimmed, in lower case.
std::string media_type(std::string_view content_type);

std::string html_escape(std::string_view text);

// The field's value, when present.
std::optional<std::string> field(const Fields& fields, const std::string& name);

}  // namespace cloud_dev::http

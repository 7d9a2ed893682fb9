/*
 * Answers HTTP requests with the editor page's files and JSON replies. Requests that pass the
 * admission handler go to the routes that `install` registers, where specific routes come before
 * the catch-all patterns, because the library takes the first pattern that matches. JSON replies
 * made here go through `reply_json`, including refusals and the 500s made from exceptions.
 * `install` does not set up the admission check, so the code that starts the server calls
 * `admit_only_loopback` itself. The asset route reads just `runtime_folder` from the state and
 * takes no lock.
 */
#include "server/server.hpp"

#include "files/files.hpp"
#include "support/base64.hpp"
#include "support/runtime_protocol.hpp"
#include "text/text.hpp"

namespace kavlo_local::server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kAssetsFolder = "_internal/editor-assets";

struct AssetType {
  std::string_view extension;
  const char* content_type;
};
constexpr AssetType kAssetTypes[] = {{".html", "text/html; charset=utf-8"},
                                     {".js", "text/javascript"},
                                     {".css", "text/css"},
                                     {".otf", "font/otf"},
                                     {".wasm", "application/wasm"}};

// Page files are plain names in plain folders: no empty segment, none starting with a dot.
bool safe_asset_path(std::string_view path) {
  if (path.empty()) return false;
  // For example `fonts/a.otf` passes, `../a.js` fails because its first segment starts with a dot,
  // and `a b.js` fails on the space. The characters are read as unsigned because `std::isalnum` is
  // undefined for negative values.
  for (std::string_view segment : text::split(path, "/")) {
    if (segment.empty() || segment.front() == '.') return false;
    for (unsigned char c : segment) {
      if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
  }
  return true;
}

void serve_asset(const State& state, const httplib::Request& request, httplib::Response& response) {
  // The leading slash has to go: joining an absolute path to the assets folder would discard the
  // folder and keep just the request's path.
  std::string path = request.path == "/" ? "index.html" : request.path.substr(1);
  const AssetType* type = nullptr;
  for (const auto& candidate : kAssetTypes) {
    if (fs::path(path).extension() == candidate.extension) type = &candidate;
  }
  // The path is checked before it touches the disk. A refused path, an extension missing from the
  // table and a failed read all end in the same bare 404. `bytes` can hold a value only when
  // `type` is set, which is what lets the last line dereference it.
  auto bytes = safe_asset_path(path) && type
                   ? files::read(state.runtime_folder / kAssetsFolder / path)
                   : support::Result<std::string>(support::fail("not a page file"));
  if (!bytes) {
    response.status = 404;
    return;
  }
  response.set_header("Cache-Control", "no-cache");
  // Makes the browser keep to the content type from the table instead of guessing one from the
  // bytes.
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(*bytes, type->content_type);
}

// Developer endpoint: reports what arrived, so uploads through the shell can be checked byte
// for byte. The HTTP library splits multipart bodies into their parts before any handler sees
// them, so those are reported part by part.
void echo(const httplib::Request& request, httplib::Response& response) {
  json reply = {{"method", request.method},
                {"content_type", request.get_header_value("Content-Type")}};
  if (request.is_multipart_form_data()) {
    json parts = json::array();
    // The library keeps parts in a multimap, so two parts with the same name are both reported,
    // and parts come out sorted by name rather than in order of arrival. Base64 carries bytes that
    // are not valid UTF-8 through JSON unchanged.
    for (const auto& [name, part] : request.files) {
      parts.push_back({{"name", name},
                       {"filename", part.filename},
                       {"content_type", part.content_type},
                       {"size", part.content.size()},
                       {"base64", support::base64::encode(part.content)}});
    }
    reply["parts"] = parts;
  } else {
    reply["size"] = request.body.size();
    reply["base64"] = support::base64::encode(request.body);
  }
  reply_json(response, 200, reply);
}

// Takes as long whatever the first differing byte, so that timing tells nothing of a secret.
bool equal_in_constant_time(std::string_view given, std::string_view expected) {
  // A wrong length is recorded up front because the loop covers just the expected length: `abcd`
  // against `abc` differs nowhere in the loop and is refused by this 1 alone. A shorter value is
  // compared as if filled up with zeros, so the loop never reads past its end.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
  }
  return difference == 0;
}

}  // namespace

void reply_json(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  // Text that is not valid UTF-8, such as a file name in an error message, gets replacement
  // characters. The default handler would throw here, even while an exception is being answered.
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                       "application/json");
}

void reply_error(httplib::Response& response, int status, const std::string& text) {
  reply_json(response, status, {{"error", text}});
}

void admit_only_loopback(httplib::Server& http, int port, const std::string& secret) {
  const std::string suffix = ":" + std::to_string(port);
  // The match is exact and includes the port: for port 8080, `localhost:8080` is accepted and
  // plain `localhost` is refused.
  const std::string hosts[] = {support::runtime_protocol::kLoopback + suffix, "localhost" + suffix};
  const std::string origins[] = {"http://" + hosts[0], "http://" + hosts[1]};
  // The handler outlives this call, so it captures copies. A server holds one pre-routing handler,
  // and setting another replaces this one.
  http.set_pre_routing_handler(
      [hosts, origins, secret](const httplib::Request& request, httplib::Response& response) {
        std::string host = request.get_header_value("Host");
        bool known_host = host == hosts[0] || host == hosts[1];
        bool known_origin = !request.has_header("Origin") ||
                            request.get_header_value("Origin") == origins[0] ||
                            request.get_header_value("Origin") == origins[1];
        // An empty `secret` switches this check off. Otherwise a missing header reads as an empty
        // string and fails on its length.
        bool knows_secret =
            secret.empty() ||
            equal_in_constant_time(
                request.get_header_value(support::runtime_protocol::kSecretHeader), secret);
        if (known_host && known_origin && knows_secret) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        reply_error(response, 403, "Forbidden");
        return httplib::Server::HandlerResponse::Handled;
      });
}

void answer_exceptions(httplib::Server& http) {
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr thrown) {
        std::string text = "unknown error";
        // Rethrowing is the way to get at the type behind an `exception_ptr`. Something thrown
        // that is not a `std::exception` keeps the default text.
        try {
          std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
          text = error.what();
        } catch (...) {
        }
        // A handler that failed half-way may have set headers and a body already.
        response = httplib::Response();
        reply_error(response, 500, text);
      });
}

void install(httplib::Server& http, State& state) {
  answer_exceptions(http);
  install_font_routes(http, state);
  http.Post("/api/echo", echo);
  http.Put("/api/echo", echo);
  install_project_actions(http, state);

  auto not_found = [](const httplib::Request& request, httplib::Response& response) {
    // `rfind` with position 0 tests for a prefix: `/api/x` gets a JSON error, while `/api` without
    // the final slash is treated as a page path.
    if (request.path.rfind("/api/", 0) == 0) return reply_error(response, 404, "Not found");
    response.status = 404;
  };
  // This pattern matches every GET path, so it must stay after the API routes. `state` is captured
  // by reference and has to outlive the server; `not_found` is copied because it is local to this
  // function.
  http.Get(".*", [&state, not_found](const httplib::Request& request, httplib::Response& response) {
    if (request.path.rfind("/api/", 0) == 0) return not_found(request, response);
    serve_asset(state, request, response);
  });
  http.Post(".*", not_found);
  http.Put(".*", not_found);
  http.Patch(".*", not_found);
  http.Delete(".*", not_found);
}

}  // namespace kavlo_local::server

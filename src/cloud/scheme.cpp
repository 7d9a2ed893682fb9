/*
 * Answers requests made under the app's own URL scheme by choosing among three sources: the cloud
 * API, stored images and static editor files. The registered handler checks a request on the
 * calling thread, then hands it to the task pool, where route() picks the source by path and
 * exactly one response goes back. API paths and images end in the same api() call, while files
 * pass a name check, an extension table and a regular-file test before they are read. The shared
 * state is the cloud session slot, which is read here only to derive the websocket address written
 * into the editor page.
 */
#include "cloud/scheme.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "cloud/transport.hpp"
#include "core/labels.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace kavlo::cloud {

namespace {

constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kServerError = 500;
constexpr int kBadGateway = 502;

constexpr std::string_view kBlobPrefix = "/rails/active_storage/blobs/";
// These two must match the whole path, while the prefixes below match any path that begins with
// them. "/desktop/client/fonts/x" is therefore not an API path and falls through to the file
// lookup.
constexpr std::array<std::string_view, 2> kApiPaths = {"/desktop/client/fonts",
                                                       "/desktop/client/font_ticket"};
constexpr std::array<std::string_view, 4> kApiPrefixes = {"/fonts/", "/glyphs", "/designer/",
                                                          "/api/charsets"};
constexpr std::string_view kIndex = "index.html";
// The marker is the attribute with an empty value. kCableAttribute is the same text without the
// closing quote, so the address and a new quote can follow it; the two must change together with
// the tag in index.html.
constexpr std::string_view kCableMarker = R"(name="desktop-cable-url" content="")";
constexpr std::string_view kCableAttribute = R"(name="desktop-cable-url" content=")";

struct ContentType {
  std::string_view extension;
  std::string_view type;
};
// This is also the list of what may be served: a file whose extension is missing here is answered
// with 404 even if it exists. The comparison is case-sensitive, so "JS" does not match "js".
constexpr std::array<ContentType, 5> kContentTypes = {{{"js", "text/javascript"},
                                                       {"css", "text/css"},
                                                       {"otf", "font/otf"},
                                                       {"html", "text/html; charset=utf-8"},
                                                       {"wasm", "application/wasm"}}};

std::string policy(std::string_view connect) {
  return "default-src 'self'; connect-src " + std::string(connect) +
         "; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'self' "
         "'unsafe-inline'; img-src 'self' blob: data:; frame-src 'none'; form-action 'none'; "
         "base-uri 'none'";
}

bool is_uid_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Refusing a leading dot rules out "." and ".." as well as hidden names, so a joined path cannot
// climb out of the assets folder. Backslash, colon and percent sign fail the character test.
bool is_segment(std::string_view segment) {
  return !segment.empty() && !segment.starts_with('.') &&
         std::all_of(segment.begin(), segment.end(),
                     [](char c) { return is_uid_character(c) || c == '.'; });
}

// The editor page for "/edit/<uid>", otherwise the relative file a path names; nothing for a
// path that may not name a file.
std::optional<std::string> file_name(std::string_view path) {
  // The bounds are the 6 characters of "/edit/" plus a uid of 1 to 64, the same rule as
  // valid_uid(). "/edit/ab_1" gives index.html, but "/edit/a.js" contains a dot and is looked up
  // as the file "edit/a.js".
  if (path.size() >= 7 && path.size() <= 70 && path.starts_with(kEditPage) &&
      std::all_of(path.begin() + kEditPage.size(), path.end(), is_uid_character)) {
    return std::string(kIndex);
  }
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string_view rest = path;
  while (true) {
    // Each round checks the text up to the next slash. "js/app.js" passes as "js" and "app.js";
    // "js//app.js" and "js/" both produce an empty segment and are refused.
    std::size_t slash = rest.find('/');
    if (!is_segment(rest.substr(0, slash))) return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return std::string(path);
}

bool is_api_path(std::string_view path) {
  return std::find(kApiPaths.begin(), kApiPaths.end(), path) != kApiPaths.end() ||
         std::any_of(kApiPrefixes.begin(), kApiPrefixes.end(),
                     [&](std::string_view prefix) { return path.starts_with(prefix); });
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, because an empty one matches at every position
// and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The websocket address of the signed-in site, which the page connects to itself.
std::optional<support::Url> cable_address(core::App& app) {
  std::optional<support::Url> site;
  {
    // The address is copied inside this block so that the lock is gone before the URL is built.
    // Taking the lock can still wait, since fresh_credentials() holds it through a token refresh.
    auto slot = app.cloud_session.lock();
    if (*slot) site = (*slot)->base_url;
  }
  if (!site) return std::nullopt;
  support::Url cable = support::with_path_and_query(*site, "/cable", std::nullopt);
  cable.fragment.clear();
  // site_address() admits only https and, for loopback hosts, http, so "ws" here stands for a
  // local http site.
  cable.scheme = cable.scheme == "https" ? "wss" : "ws";
  return cable;
}

// A stored image of the page's project, asked of the cloud's image endpoint: the page names
// the blob, the uid comes from the page the view shows.
platform::SchemeResponse blob(core::App& app, support::HttpClient& client, const std::string& label,
                              std::string_view path) {
  while (path.starts_with(kBlobPrefix)) path.remove_prefix(kBlobPrefix.size());
  // Both delivery forms lead to the same image, so the word is dropped: "redirect/abc/photo.png"
  // and "proxy/abc/photo.png" each leave "abc/photo.png". The counts 9 and 6 are the lengths of
  // the two literals, slash included.
  if (path.starts_with("redirect/")) {
    path.remove_prefix(9);
  } else if (path.starts_with("proxy/")) {
    path.remove_prefix(6);
  }
  auto view = app.shell.view(label);
  if (!view) return empty(kNotFound);
  auto page = support::parse_url(view->url);
  if (!page || !page->path.starts_with(kEditPage)) return empty(kNotFound);
  const std::string uid = page->path.substr(kEditPage.size());
  // The rest of the page's path must be a uid and nothing more; a further segment brings in a
  // slash, which valid_uid() refuses.
  if (!valid_uid(uid)) return empty(kNotFound);
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return empty(kNotFound);
  const std::string_view signed_id = path.substr(0, slash);
  const std::string_view name = path.substr(slash + 1);
  // Exactly two parts are accepted, the id and a file name. The name is only checked for shape;
  // the cloud is asked by uid and id alone.
  if (signed_id.empty() || name.empty() || name.find('/') != std::string_view::npos) {
    return empty(kNotFound);
  }
  const std::string query =
      support::form_encode({{"uid", uid}, {"signed_id", std::string(signed_id)}});
  // A new request is built instead of passing on the page's own, so none of the page's headers
  // reach the cloud. The path equals kImagePath, which makes api() demand an image type from a
  // successful answer.
  return api(app, client, {"GET", std::string(kImagePath) + "?" + query, {}, {}});
}

}  // namespace

bool owns(const support::Url& url) {
  return !url.port && url.user.empty() && url.password.empty() && url.scheme == kCloudScheme &&
         url.host == "localhost";
}

bool owns(const std::string& url) {
  auto parsed = support::parse_url(url);
  return parsed && owns(*parsed);
}

bool valid_uid(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(), is_uid_character);
}

platform::SchemeResponse empty(int status) { return {status, {}, {}}; }

platform::SchemeResponse asset(const std::filesystem::path& folder, std::string_view path,
                               const std::optional<support::Url>& cable) {
  std::optional<std::string> name = file_name(path);
  if (!name) return empty(kNotFound);
  // A dot counts only after the last slash. In "fonts.v2/readme" it belongs to the folder, so the
  // extension is empty, matches no table entry and ends in 404.
  const std::size_t dot = name->rfind('.');
  const std::string_view extension =
      dot == std::string::npos || name->find('/', dot) != std::string::npos
          ? std::string_view()
          : std::string_view(*name).substr(dot + 1);
  auto type = std::find_if(kContentTypes.begin(), kContentTypes.end(),
                           [&](const ContentType& each) { return each.extension == extension; });
  if (type == kContentTypes.end()) return empty(kNotFound);
  const std::filesystem::path file = folder / *name;
  // Only regular files: a folder or a pipe in the assets would fail or stall the read.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return empty(kNotFound);
  auto bytes = support::read_file(file);
  if (!bytes) return empty(kNotFound);

  std::string connect = "'self'";
  std::string body = std::move(*bytes);
  // The whole relative name is compared, so only the top-level index.html is treated as the editor
  // page. A direct request for "/index.html" gets no cable address from route() and is answered
  // with 401.
  if (*name == kIndex) {
    if (!cable) return empty(kUnauthorized);
    // The websocket has another origin than the page, so 'self' would not cover it and the policy
    // has to name it.
    connect += " " + support::origin(*cable);
    body = support::replace_invalid_utf8(body);
    replace_all(body, kCableMarker,
                std::string(kCableAttribute) + support::to_string(*cable) + "\"");
  }
  return {200,
          {{"Content-Type", std::string(type->type)},
           {"Content-Security-Policy", policy(connect)},
           {"X-Content-Type-Options", "nosniff"}},
          std::move(body)};
}

bool admitted(const std::string& label, const platform::SchemeRequest& request) {
  if (!label.starts_with(core::kCloudPrefix)) return false;
  auto url = support::parse_url(request.url);
  if (!url || !owns(*url)) return false;
  return support::from_origin(request.headers, kCloudOrigin);
}

platform::SchemeResponse route(core::App& app, support::HttpClient& client,
                               const std::string& label, platform::SchemeRequest request) {
  auto url = support::parse_url(request.url);
  if (!url) return empty(kForbidden);
  const std::string path = url->path;
  if (is_api_path(path)) return api(app, client, std::move(request));
  // API paths were forwarded above with their method intact, so this limit applies only to images
  // and files.
  if (request.method != "GET") return empty(kNotFound);
  if (path.starts_with(kBlobPrefix)) return blob(app, client, label, path);
  auto resources = app.shell.resource_dir();
  if (!resources) return empty(kServerError);
  std::optional<support::Url> cable;
  // Only paths under "/edit/" need the address; scripts, styles and fonts are served without
  // touching the session lock.
  if (path.starts_with(kEditPage)) cable = cable_address(app);
  return asset(std::filesystem::path(*resources) / kAssetsFolder, path, cable);
}

void register_scheme(core::App& app) {
  // The handler captures this shared pointer by value and so keeps the client alive. The app is
  // captured by reference, which relies on it living until the process ends.
  std::shared_ptr<support::HttpClient> client = app.cloud_client;
  app.shell.register_scheme(
      kCloudScheme, [&app, client](const std::string& label, platform::SchemeRequest request,
                                   platform::Responder respond) {
        // Admission runs on the shell's thread and never blocks; the answer is made on the pool.
        if (!admitted(label, request)) {
          respond(empty(kForbidden));
          return;
        }
        app.tasks.submit([&app, client, label, request = std::move(request),
                          respond = std::move(respond)]() mutable {
          // The page waits for exactly one answer, so even an unexpected failure must give one.
          platform::SchemeResponse response = empty(kBadGateway);
          // If route() throws, the assignment never happens and the 502 prepared above stays in
          // place. respond() is called after the try block, on the one path that both outcomes
          // share.
          try {
            response = route(app, *client, label, std::move(request));
          } catch (...) {
          }
          respond(std::move(response));
        });
      });
}

}  // namespace kavlo::cloud

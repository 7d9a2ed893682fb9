/*
 * Carries an exported font from the runtime to a file the user picks. A request is checked first,
 * then the caller's session supplies the URL and secret for one GET, and the save panel opens once
 * the whole body is in memory. Each step hands its failure straight back, so a refused download
 * never shows a panel. Asking and writing need no session, so bytes from another source can enter
 * at that second half.
 */
#include "project_files/export_saving.hpp"

#include <algorithm>
#include <array>

#include "project_files/export_name.hpp"
#include "project_files/project_files.hpp"
#include "support/atomic_file.hpp"
#include "support/http.hpp"
#include "support/url.hpp"

namespace kavlo::project_files {

namespace {

constexpr const char* kInvalidExport = "Invalid export";
constexpr const char* kActiveEditorRequired = "Active editor required";
constexpr const char* kInvalidDestination = "Invalid destination";
constexpr const char* kPanelTitle = "Save exported font";
constexpr const char* kFilterName = "Font";
constexpr std::string_view kDownloadPath = "api/download/";
constexpr std::array<std::string_view, 5> kFormats = {"otf", "ttf", "woff", "woff2", "zip"};
constexpr std::size_t kTokenLength = 27;

// None of these characters has a meaning of its own in a URL, so download_request can append the
// token unescaped and it stays a single path segment.
bool token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The text an HTTP client gives a refused download: the status and the URL it came from.
std::string status_error(long status, const std::string& url) {
  // The caller passes statuses from 400 to 599, so one comparison settles the kind: 404 reads
  // "client", 503 "server".
  const char* kind = status < 500 ? "client" : "server";
  return "HTTP status " + std::string(kind) + " error (" + std::to_string(status) + ") for url (" +
         url + ")";
}

support::Result<support::HttpRequest> download_request(const core::SessionCopy& session,
                                                       const std::string& token) {
  auto url = support::resolve(session.url, std::string(kDownloadPath) + token);
  if (!url) return url.failure();
  support::HttpRequest request{.method = "GET", .url = support::to_string(*url)};
  core::add_runtime_secret(request.headers, session.secret);
  return request;
}

}  // namespace

bool is_valid_export(std::string_view token, std::string_view format) {
  return std::find(kFormats.begin(), kFormats.end(), format) != kFormats.end() &&
         token.size() == kTokenLength && std::all_of(token.begin(), token.end(), token_character);
}

support::Status save_export(core::App& app, const std::string& caller, const std::string& token,
                            const std::string& format, const std::string& name) {
  // Comes before any other work because the token becomes part of a URL and the format a file
  // extension.
  if (!is_valid_export(token, format)) return support::fail(kInvalidExport);
  auto session = project_files::caller_session(app, caller, kActiveEditorRequired);
  if (!session) return session.failure();
  auto request = download_request(*session, token);
  if (!request) return request.failure();

  // No time-out: the runtime answers once the font is built.
  auto response = app.runtime_client->send(*request);
  if (!response) return response.failure();
  if (response->status >= 400 && response->status < 600) {
    return support::fail(status_error(response->status, request->url));
  }

  // The bool inside the result tells written from cancelled; both count as success here, so only a
  // failure is passed on.
  auto saved = write_export(app, name, format, response->body,
                            project_files::parent_folder(session->project));
  if (!saved) return saved.failure();
  return {};
}

support::Result<bool> write_export(core::App& app, std::string_view name, const std::string& format,
                                   std::string_view bytes,
                                   const std::optional<std::filesystem::path>& project_folder) {
  platform::PanelRequest request;
  request.title = kPanelTitle;
  // The extension is added after cleaning, which drops dots: "My/Font.v2" as "otf" is proposed as
  // "MyFontv2.otf".
  request.default_path = project_files::clean_export_name(name) + "." + format;
  request.filters = {{kFilterName, {format}}};
  auto chosen = project_files::ask_save_path(app, std::move(request), project_folder);
  if (!chosen) return chosen.failure();
  if (!*chosen) return false;

  // replace_file needs the destination's own folder for its temporary file, so a path without one,
  // such as "/", is refused here.
  const auto folder = project_files::parent_folder(**chosen);
  if (!folder) return support::fail(kInvalidDestination);
  if (auto written = support::replace_file(*folder, **chosen, bytes); !written) {
    return written.failure();
  }
  return true;
}

}  // namespace kavlo::project_files

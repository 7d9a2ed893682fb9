/*
 * Serves the cloud calls that pages make. Each call checks the label of the calling view before it
 * sends a request or changes anything: listing, account, sign-out and opening need a launcher,
 * saving an export needs a cloud view. Opening names the new view by the cloud prefix and the
 * project's uid, and that label is the link between the calls: it finds a view that is already
 * open, and it tells an export which project it belongs to.
 */
#include "cloud/commands.hpp"

#include <algorithm>
#include <array>

#include "cloud/scheme.hpp"
#include "cloud/session.hpp"
#include "cloud/transport.hpp"
#include "core/labels.hpp"
#include "project_files/export_saving.hpp"
#include "support/json.hpp"
#include "support/url.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::cloud {

namespace {

constexpr const char* kLauncherRequired = "Launcher required";
constexpr const char* kInvalidProjectList = "Invalid project list";
constexpr const char* kInvalidAccount = "Invalid cloud account";
constexpr int kUnauthorized = 401;
constexpr int kNotFound = 404;
constexpr const char* kChooseInLauncher = "Choose a cloud project in the launcher.";
constexpr const char* kUpdateInstalling = "An update is installing.";
constexpr const char* kCloseCurrentFirst = "Close the current project first.";
constexpr const char* kCloudEditorRequired = "Cloud editor required";
constexpr const char* kInvalidExport = "Invalid cloud export";
constexpr const char* kInvalidDownload = "Invalid font download.";
constexpr std::array<std::string_view, 5> kFormats = {"woff2", "woff", "otf", "ttf", "zip"};
constexpr std::size_t kMaxTicket = 2048;

bool is_success(int status) { return status >= 200 && status < 300; }

// Looks through the views of every window, not only the caller's, and counts cloud and editor
// views alike.
bool any_project_view(core::App& app) {
  for (const auto& window : app.shell.windows()) {
    for (const auto& view : app.shell.views(window.label)) {
      if (view.label.starts_with(core::kCloudPrefix) ||
          view.label.starts_with(core::kEditorPrefix)) {
        return true;
      }
    }
  }
  return false;
}

// The shell focuses windows by their own label, so the view's window is looked up first; a failure
// at either step leaves the view's focus unrequested.
support::Status focus(core::App& app, const std::string& view) {
  auto info = app.shell.view(view);
  if (!info) return info.failure();
  if (support::Status focused = app.shell.focus_window(info->window); !focused) return focused;
  return app.shell.focus_view(view);
}

}  // namespace

support::Result<platform::Json> cloud_projects(core::App& app, const std::string& caller) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherRequired);
  // A failed sign-in ends the call here, before the list is requested and before the launcher is
  // brought forward.
  if (support::Status signed_in = sign_in(app); !signed_in) return signed_in.failure();
  platform::SchemeResponse answer =
      api(app, *app.cloud_client, {"GET", "/desktop/client/fonts", {}, {}});
  if (!is_success(answer.status)) {
    return support::fail("Could not load cloud projects (" + status_text(answer.status) +
                         "). Try again.");
  }
  // The login run may have sent the user to a browser; bring them back unless they are at work
  // in a project.
  if (!any_project_view(app)) (void)focus(app, caller);
  auto parsed = support::parse_json(answer.body);
  if (!parsed) return parsed.failure();
  if (!parsed->is_object()) return support::fail(kInvalidProjectList);
  auto projects = parsed->find("projects");
  if (projects == parsed->end() || !projects->is_array()) return support::fail(kInvalidProjectList);
  return *projects;
}

support::Result<std::optional<std::string>> cloud_account(core::App& app,
                                                          const std::string& caller) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherRequired);
  platform::SchemeResponse answer =
      api(app, *app.cloud_client, {"GET", "/desktop/client/account", {}, {}});
  // No session, a refresh that found nobody, or a token the cloud no longer takes.
  if (answer.status == kUnauthorized) return std::optional<std::string>();
  // A cloud without the call names nobody, but the user is signed in all the same.
  if (answer.status == kNotFound) return std::optional<std::string>("");
  if (!is_success(answer.status)) {
    return support::fail("Could not load the cloud account (" + status_text(answer.status) + ").");
  }
  auto parsed = support::parse_json(answer.body);
  if (!parsed) return parsed.failure();
  // A body that is not an object takes the end iterator, so the one test below covers it together
  // with a missing name.
  auto name = parsed->is_object() ? parsed->find("name") : parsed->end();
  // An empty name is an error here because an empty string already tells the caller that the cloud
  // does not name accounts.
  if (name == parsed->end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    return support::fail(kInvalidAccount);
  }
  return std::optional<std::string>(name->get<std::string>());
}

support::Status cloud_sign_out(core::App& app, const std::string& caller) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherRequired);
  return sign_out(app);
}

support::Status open_cloud_project(core::App& app, const std::string& caller,
                                   const std::string& uid) {
  // The uid is checked before it becomes part of a view label and a page path.
  if (!core::is_launcher_label(caller) || !valid_uid(uid)) return support::fail(kChooseInLauncher);
  // Held to the end, including the creation of the view, so that this never interleaves with
  // the opening or closing of a local project in the same window.
  auto sessions = app.sessions.hold();
  if (!sessions) return sessions.failure();
  {
    // Locked while the sessions are held, which is the required order for the two, and released at
    // the end of this block, before the view is made.
    auto update = app.update.lock();
    if (!update) return update.failure();
    if ((*update)->installing) return support::fail(kUpdateInstalling);
  }
  const std::string label = std::string(core::kCloudPrefix) + uid;
  // Comes before the checks on the caller's window: a project that is already open is brought
  // forward even when that window shows another one.
  if (app.shell.view(label)) return focus(app, label);
  if (sessions->by_window(caller)) return support::fail(kCloseCurrentFirst);
  // The session registry answers for the window's session; an open cloud view is recognised by its
  // label instead.
  for (const auto& view : app.shell.views(caller)) {
    if (view.label.starts_with(core::kCloudPrefix)) return support::fail(kCloseCurrentFirst);
  }
  const std::string page = std::string(kEditPage) + uid;
  auto url = support::resolve(*support::parse_url(std::string(kCloudOrigin) + "/"), page);
  if (!url) return url.failure();
  platform::ViewSpec view;
  view.label = label;
  view.url = support::to_string(*url);
  // The page may only reload itself; every other page, of the cloud origin too, stays out.
  view.navigation_filter = [page](const std::string& target) {
    // An address that does not parse is refused, and the path must match in full, so one that
    // merely begins with `page` is refused too.
    auto parsed = support::parse_url(target);
    return parsed && owns(*parsed) && parsed->path == page;
  };
  view.new_window_filter = [](const std::string&) { return false; };
  return windows::show_editor(app, caller, std::move(view));
}

support::Result<bool> save_cloud_export(core::App& app, const std::string& caller,
                                        const std::string& ticket, const std::string& format,
                                        const std::string& name) {
  const std::string_view prefix = core::kCloudPrefix;
  // The prefix is confirmed before it is cut off, so substr cannot start past the end of a short
  // label.
  if (caller.size() < 7 || caller.size() > 70 || !caller.starts_with(prefix) ||
      !valid_uid(std::string_view(caller).substr(prefix.size()))) {
    return support::fail(kCloudEditorRequired);
  }
  // The uid comes from the view's own label and not from an argument, so a page can only name an
  // export of the project it shows.
  const std::string uid = caller.substr(prefix.size());
  // The limit counts the ticket's bytes before encoding: 2048 pass, 2049 do not. Formats match
  // exactly, so "WOFF2" is refused.
  if (ticket.empty() || ticket.size() > kMaxTicket ||
      std::find(kFormats.begin(), kFormats.end(), format) == kFormats.end()) {
    return support::fail(kInvalidExport);
  }
  // Form encoding keeps a ticket that contains "&" or "=" from adding parameters of its own.
  const std::string uri = std::string(kCloudOrigin) + "/desktop/client/export?" +
                          support::form_encode({{"uid", uid}, {"ticket", ticket}});
  platform::SchemeResponse answer = api(app, *app.cloud_client, {"GET", uri, {}, {}});
  if (!is_success(answer.status)) {
    return support::fail("Could not download the exported font (" + status_text(answer.status) +
                         ").");
  }
  auto type = support::find_header(answer.headers, "content-type");
  // Parameters after the type are ignored: "application/octet-stream; x=1" is cut at the semicolon
  // and passes. Without a semicolon, find returns npos and substr keeps the whole value. An empty
  // body is refused here, before the export is handed on for saving.
  if (!type || type->substr(0, type->find(';')) != "application/octet-stream" ||
      answer.body.empty()) {
    return support::fail(kInvalidDownload);
  }
  return project_files::write_export(app, name, format, answer.body, std::nullopt);
}

}  // namespace kavlo::cloud

/*
 * Takes a project out of its window and leaves the window either destroyed or back on its launcher
 * page. The view goes first, then for a local project the session and its runtime, and last comes
 * the event that tells the launcher. A crash takes the same path with no next action and adds a
 * notice. Reopening the original reads a copy of the session and closes nothing.
 */
#include "local/close_project.hpp"

#include <filesystem>

#include "core/labels.hpp"
#include "core/page_events.hpp"
#include "menus/menu_sync.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::local {

namespace {

using support::Status;

constexpr const char* kUnknownAction = "Unknown project action";
constexpr const char* kLauncherUnavailable = "Launcher unavailable";
constexpr const char* kActiveEditorRequired = "Active editor view required";
constexpr const char* kOriginalUnavailable = "Original UFO unavailable.";
constexpr const char* kProjectClosed = "project-closed";
constexpr const char* kNotice = "desktop-notice";
constexpr const char* kEditorStopped =
    "The editor stopped unexpectedly. Your last saved work is on disk.";
constexpr std::string_view kCloseWindow = "close-window";

// Closes the window's local editor view and stops its runtime. The registry stays locked until
// the runtime has had its time to end, so nothing reopens the project while it shuts down.
Status close_editor(core::App& app, const std::string& window, const std::string& caller) {
  auto sessions = app.sessions.hold();
  if (!sessions) return sessions.failure();
  if (!sessions->by_view(window, caller)) return support::fail(kActiveEditorRequired);
  // The view closes before the session is taken, so a view that fails to close leaves the session
  // registered and its runtime running, and the close can be tried again.
  if (Status closed = app.shell.close_view(caller); !closed) return closed;
  core::stop_runtime(sessions->take(window)->child);
  return {};
}

// A failed title change is ignored, but a failed show or focus ends the sequence, and the page
// then gets no event. The event's detail is the action's name, or JSON null when there is none.
Status back_to_launcher(core::App& app, const std::string& window,
                        const std::optional<std::string>& next) {
  (void)app.shell.set_title(window, core::product_name_or_default(app.config));
  if (Status shown = app.shell.show_view(window); !shown) return shown;
  menus::activate(app, window, window);
  if (Status focused = app.shell.focus_view(window); !focused) return focused;
  const platform::Json detail = next ? platform::Json(*next) : platform::Json(nullptr);
  return core::send_page_event(app.shell, window, kProjectClosed, detail);
}

}  // namespace

Status close_project(core::App& app, const std::string& caller,
                     const std::optional<std::string>& next) {
  // Checked before anything closes, so an unknown action leaves the project open.
  if (next && *next != kCloseWindow && !windows::is_launcher_action(*next)) {
    return support::fail(kUnknownAction);
  }
  auto view = app.shell.view(caller);
  // The window's label is also its launcher view's label, so this second lookup makes sure there
  // is a page to return to.
  if (!view || !app.shell.view(view->window)) return support::fail(kLauncherUnavailable);
  const std::string window = view->window;

  if (caller.starts_with(core::kCloudPrefix)) {
    // A cloud project has no session: its view is all there is to close.
    if (Status closed = app.shell.close_view(caller); !closed) return closed;
  } else if (Status closed = close_editor(app, window, caller); !closed) {
    return closed;
  }

  if (next == kCloseWindow) return app.shell.destroy_window(window);
  return back_to_launcher(app, window, next);
}

Status close_crashed_project(core::App& app, const std::string& view) {
  auto info = app.shell.view(view);
  if (!info) return info.failure();
  // Copied now because the view can no longer be looked up once it is closed.
  const std::string window = info->window;
  if (Status closed = close_project(app, view, std::nullopt); !closed) return closed;
  return core::send_page_event(app.shell, window, kNotice, platform::Json(kEditorStopped));
}

Status open_original(core::App& app, const std::string& caller) {
  auto view = app.shell.view(caller);
  if (!view) return support::fail(kOriginalUnavailable);
  auto session = app.sessions.copy_for_view(view->window, caller);
  if (!session) return session.failure();
  // The original is set when remember_family adopts a family, so a project that was never turned
  // into one fails here.
  if (!*session || !(*session)->original) return support::fail(kOriginalUnavailable);
  return windows::create(app, std::nullopt, *(*session)->original);
}

}  // namespace kavlo::local

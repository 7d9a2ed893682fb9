/*
 * Opens project windows and switches a window between its launcher view and the editor view laid
 * over it. Requests for a new window end in open_window, but those from project pages first pass a
 * limit kept per page in app.page_windows. A new window learns its action or project from a start
 * script in its spec. When switching to the editor, the launcher view is hidden only after the
 * editor view has been added or shown, so a failure before that leaves the launcher page visible.
 */
#include "windows/project_windows.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <vector>

#include "core/editor_url.hpp"
#include "core/labels.hpp"
#include "core/page_api.hpp"
#include "menus/menu_sync.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace kavlo::windows {

namespace {

constexpr const char* kProjectWindowRequired = "A project window is required.";
constexpr const char* kUnknownAction = "Unknown project action.";
constexpr const char* kLauncherViewRequired = "Launcher view required";
constexpr const char* kOpenProjectFirst = "Open a project first";
constexpr const char* kEditorUnavailable = "Editor unavailable";
constexpr const char* kTooManyWindows =
    "This page has opened too many windows. Close some of them and try again in a minute.";

// Project pages come from a runtime or the cloud: a page that opens windows in a loop stops at
// a count no designer reaches by hand, open at once or within a minute.
constexpr std::size_t kWindowsPerPage = 12;
constexpr auto kWindowsPeriod = std::chrono::minutes(1);

}  // namespace

// The match is exact, including the single character "…": "Open Project…" is accepted, the same
// words with three full stops are not.
bool is_launcher_action(std::string_view action) {
  return std::find(kLauncherActions.begin(), kLauncherActions.end(), action) !=
         kLauncherActions.end();
}

// Both keys are written in every case, with null for an absent value, so the page can read either
// without testing that it exists.
std::string start_payload(const std::optional<std::string>& action,
                          const std::optional<std::filesystem::path>& project) {
  platform::Json payload = platform::Json::object();
  payload["action"] = action ? platform::Json(*action) : platform::Json(nullptr);
  payload["project"] = project ? platform::Json(project->string()) : platform::Json(nullptr);
  return support::to_json_text(payload);
}

namespace {

// The window that `create` opens; its label.
Result<std::string> open_window(core::App& app, const std::optional<std::string>& action,
                                const std::optional<std::filesystem::path>& project) {
  platform::WindowSpec spec = app.config.launcher_window;
  // fetch_add returns the old value and raises the counter in one step, so simultaneous calls get
  // different labels: at 1 the label is "launcher-1" and the next call sees 2. A failed creation
  // still uses up its number.
  spec.label = "launcher-" + std::to_string(app.window_counter.fetch_add(1));
  for (const auto& window : app.shell.windows()) {
    if (!window.focused) continue;
    // Converts the size by the window's scale: a width of 2400 at scale 2 becomes 1200. Without a
    // positive scale and width the configured size stays, while the maximized state is still
    // copied.
    if (window.scale > 0 && window.inner_size.width > 0) {
      spec.size = {window.inner_size.width / window.scale, window.inner_size.height / window.scale};
    }
    spec.maximized = window.maximized;
    break;
  }
  // Handed over with the spec because a script sent after creation could reach the page too late.
  // The JSON text serves directly as the JavaScript value being assigned.
  spec.init_scripts = {core::page_api_script(app.config),
                       "window.__kavloStart = " + start_payload(action, project) + ";"};
  if (Status created = app.shell.create_window(spec); !created) {
    return created.failure();
  }
  if (Status focused = app.shell.focus_window(spec.label); !focused) {
    return focused.failure();
  }
  return spec.label;
}

// Opens a window for a project page unless the page is over its limits.
Status create_for_page(core::App& app, const std::string& page,
                       const std::optional<std::string>& action) {
  std::set<std::string> open;
  // Read before the lock is taken, so a window that another call records meanwhile is missing from
  // this list; its opening time still lets it count as recent.
  for (const auto& window : app.shell.windows()) open.insert(window.label);
  const auto now = std::chrono::steady_clock::now();
  auto record = app.page_windows.lock();
  if (!record) return record.failure();
  // A page's first request creates its empty list here. The reference may be used only while the
  // record is locked.
  std::vector<core::PageWindow>& opened = (**record)[page];
  // An entry is dropped only once its window is closed and a minute has passed; until then it
  // still matters to one of the two counts below.
  std::erase_if(opened, [&](const core::PageWindow& window) {
    return !open.contains(window.label) && now - window.opened >= kWindowsPeriod;
  });
  const auto still_open = std::count_if(opened.begin(), opened.end(), [&](const auto& window) {
    return open.contains(window.label);
  });
  const auto recent = std::count_if(opened.begin(), opened.end(), [&](const auto& window) {
    return now - window.opened < kWindowsPeriod;
  });
  // The larger count decides, not the sum: 7 older windows still open and 5 opened and closed
  // within the minute give 7, so another may open. With 11 a twelfth is allowed; with 12 the call
  // fails.
  if (static_cast<std::size_t>(std::max(still_open, recent)) >= kWindowsPerPage) {
    return support::fail(kTooManyWindows);
  }
  // Held while the window is made, so that calls side by side cannot pass the limit together;
  // the main thread, which makes it, never takes this lock.
  auto created = open_window(app, action, std::nullopt);
  if (!created) return created.failure();
  // Reached only after success, so a failed attempt does not use up the page's allowance.
  opened.push_back({*created, now});
  return {};
}

}  // namespace

Status create(core::App& app, const std::optional<std::string>& action,
              const std::optional<std::filesystem::path>& project) {
  auto opened = open_window(app, action, project);
  if (!opened) return opened.failure();
  return {};
}

Status new_project_window(core::App& app, const std::string& caller,
                          const std::optional<std::string>& action) {
  if (!core::is_project_window_view(caller)) return support::fail(kProjectWindowRequired);
  // A missing action is valid and opens a window with nothing to continue; only a named one must
  // be in the list.
  if (action && !is_launcher_action(*action)) {
    return support::fail(kUnknownAction);
  }
  // Only project views are limited. Other accepted callers go straight to create and leave no
  // entry in the record.
  if (core::is_project_view(caller)) return create_for_page(app, caller, action);
  return create(app, action, std::nullopt);
}

Status resume_project(core::App& app, const std::string& caller) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherViewRequired);
  auto sessions = app.sessions.hold();
  if (!sessions) return sessions.failure();
  // The caller's view label is used as the window label, both for this lookup and for the menus
  // below.
  const core::LocalSession* session = sessions->by_window(caller);
  if (!session) return support::fail(kOpenProjectFirst);
  const std::string editor = session->view;
  // The session can name a view that the shell no longer has; testing first leaves the launcher
  // view untouched in that case.
  if (!app.shell.view(editor)) return support::fail(kEditorUnavailable);
  // The registry stays locked while the views change, so a close cannot interleave.
  if (Status shown = app.shell.show_view(editor); !shown) return shown;
  if (Status hidden = app.shell.hide_view(caller); !hidden) return hidden;
  menus::activate(app, caller, editor);
  return app.shell.focus_view(editor);
}

Status editor_window(core::App& app, const std::string& launcher_view, const std::string& label) {
  // An existing view is only brought to focus; the spec below is built just for a new one.
  if (app.shell.view(label)) return app.shell.focus_view(label);
  platform::ViewSpec view;
  view.label = label;
  view.url = core::kEditorOrigin;
  view.navigation_filter = [](const std::string& url) { return core::is_editor_url(url); };
  return show_editor(app, launcher_view, std::move(view));
}

Status show_editor(core::App& app, const std::string& launcher_view, platform::ViewSpec view) {
  auto launcher = app.shell.view(launcher_view);
  if (!launcher) return launcher.failure();
  // The window is found through the launcher view, and its inner size lets the new view cover the
  // whole content area.
  auto window = app.shell.window(launcher->window);
  if (!window) return window.failure();
  view.x = 0;
  view.y = 0;
  view.size = window->inner_size;
  // Put in front of the scripts the caller supplied, so that those can already use the page API.
  view.init_scripts.insert(view.init_scripts.begin(), core::page_api_script(app.config));
  if (Status added = app.shell.add_view(window->label, view); !added) return added;
  menus::activate(app, window->label, view.label);
  if (Status hidden = app.shell.hide_view(launcher_view); !hidden) return hidden;
  if (Status focused = app.shell.focus_window(window->label); !focused) return focused;
  return app.shell.focus_view(view.label);
}

std::string project_title(const core::App& app, const std::filesystem::path& path) {
  // Trailing slashes are cut because filename() would be empty after one: "/fonts/Demo.ufo/"
  // yields "Demo.ufo". A lone "/" is kept and yields an empty name. File names may hold arbitrary
  // bytes, so invalid UTF-8 is replaced before the name goes into the title.
  std::string text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  std::string name = std::filesystem::path(text).filename().string();
  return support::replace_invalid_utf8(name) + " — " + core::product_name_or_default(app.config);
}

}  // namespace kavlo::windows

#include "menus/menu_sync.hpp"

#include <optional>
#include <set>

#include "core/labels.hpp"
#include "core/page_events.hpp"
#include "menus/menu_bars.hpp"
#include "menus/menu_tables.hpp"

namespace kavlo::menus {

namespace {

constexpr const char* kUnknownSource = "Unknown menu source";
constexpr const char* kKeyboardShortcuts = "Keyboard Shortcuts";
constexpr const char* kMenuEvent = "desktop-menu";
constexpr const char* kNotSetUp = "the menus are not set up";

// The view whose report and bar a window shows: its recorded active view, or else its own
// launcher view, which carries the window's label.
std::string active_view(const core::MenuContext& context, const std::string& window) {
  auto active = context.active.find(window);
  return active == context.active.end() ? window : active->second;
}

bool has_focus(core::App& app, const std::string& window) {
  auto info = app.shell.window(window);
  return info && info->focused;
}

// Brings one bar's items in line with a report. Runs on the main thread only, which keeps
// the remembered item states in step with the native items without a lock.
void apply(core::App& app, const std::string& window) {
  core::Menus& menus = *app.menus;
  core::MenuReport report;
  std::string key;
  {
    auto context = menus.context.lock();
    if (!context) return;
    key = active_view(**context, window);
    if (auto state = (*context)->states.find(key); state != (*context)->states.end()) {
      report = state->second;
    }
  }

  core::BuiltMenuBar& bar = core::is_launcher_label(key) ? menus.launcher : menus.editor;
  const std::set<std::string> enabled(report.enabled.begin(), report.enabled.end());
  const std::set<std::string> checked(report.checked.begin(), report.checked.end());
  for (auto& [label, item] : bar.items) {
    const bool want_enabled = enabled.contains(label);
    const bool want_checked = item.check && checked.contains(label);
    if (want_enabled == item.enabled && want_checked == item.checked) continue;
    // A refused change is left as it was; the next report or focus tries again.
    if (app.shell.set_menu_item(bar.menu, item.id, want_enabled, want_checked)) {
      item.enabled = want_enabled;
      item.checked = want_checked;
    }
  }
  if (app.shell.installed_menu_bar() != bar.menu) {
    (void)app.shell.install_menu_bar(bar.menu);
  }
}

}  // namespace

support::Status setup(core::App& app) {
  const std::string product = core::product_name_or_default(app.config);
  auto launcher = build_bar(app.shell, BarKind::kLauncher, product);
  if (!launcher) return launcher.failure();
  if (auto installed = app.shell.install_menu_bar(launcher->menu); !installed) return installed;
  auto editor = build_bar(app.shell, BarKind::kEditor, product);
  if (!editor) return editor.failure();

  auto menus = std::make_unique<core::Menus>();
  menus->launcher = std::move(*launcher);
  menus->editor = std::move(*editor);
  app.menus = std::move(menus);
  return {};
}

support::Status update_menu(core::App& app, const std::string& view,
                            std::vector<std::string> enabled, std::vector<std::string> checked) {
  if (!core::is_project_window_view(view)) return support::fail(kUnknownSource);
  if (!app.menus) return support::fail(kNotSetUp);

  // A launcher view carries its window's label; a project view has to be looked up.
  std::optional<std::string> window;
  if (core::is_launcher_label(view)) {
    window = view;
  } else if (auto info = app.shell.view(view)) {
    window = info->window;
  }

  bool active = false;
  {
    auto context = app.menus->context.lock();
    if (!context) return context.failure();
    (*context)->states[view] = core::MenuReport{std::move(enabled), std::move(checked)};
    active = window && active_view(**context, *window) == view;
  }
  if (active && has_focus(app, *window)) apply_to_focus(app, *window);
  return {};
}

void activate(core::App& app, const std::string& window, const std::string& view) {
  if (!app.menus) return;
  {
    auto context = app.menus->context.lock();
    if (!context) return;
    (*context)->active[window] = view;
  }
  if (has_focus(app, window)) apply_to_focus(app, window);
}

void apply_to_focus(core::App& app, const std::string& window) {
  if (!app.menus) return;
  // Once the event loop is ending there is no menu left to update.
  (void)app.shell.run_on_main([&] { apply(app, window); });
}

void forget(core::App& app, const std::string& window) {
  if (!app.menus) return;
  auto context = app.menus->context.lock();
  if (!context) return;
  if (auto active = (*context)->active.find(window); active != (*context)->active.end()) {
    (*context)->states.erase(active->second);
    (*context)->active.erase(active);
  }
  (*context)->states.erase(window);
}

void dispatch_click(core::App& app, const std::string& item_id) {
  const auto colon = item_id.find(':');
  if (colon == std::string::npos) return;
  const std::string prefix = item_id.substr(0, colon);
  const std::string label = item_id.substr(colon + 1);

  if (label == kKeyboardShortcuts) {
    app.shell.message_dialog(kKeyboardShortcuts, keyboard_shortcuts_message());
    return;
  }
  if (!app.menus) return;
  const std::string script = core::page_event_script(kMenuEvent, platform::Json(label));

  std::optional<std::string> window;
  for (const auto& info : app.shell.windows()) {
    if (info.focused) {
      window = info.label;
      break;
    }
  }
  if (!window) return;
  std::string target;
  {
    auto context = app.menus->context.lock();
    if (!context) return;
    target = active_view(**context, *window);
  }
  // A click from the other kind of bar no longer matches what the window shows.
  if ((prefix == kLauncherBarPrefix) != core::is_launcher_label(target)) return;
  (void)app.shell.run_script(target, script);
}

}  // namespace kavlo::menus

#include "platform/gtk/state.hpp"

#include <algorithm>

#include "platform/gtk/bridge.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/panels.hpp"
#include "platform/gtk/paths.hpp"
#include "platform/gtk/schemes.hpp"
#include "platform/gtk/views.hpp"
#include "platform/gtk/windows.hpp"
#include "support/thread_role.hpp"

namespace kavlo::platform::gtk {

ShellState::ShellState(Options chosen) : options(std::move(chosen)) {
  gtk_init(nullptr, nullptr);
  app = Ref<GtkApplication>::adopt(gtk_application_new(
      options.identifier.c_str(),
      static_cast<GApplicationFlags>(
          G_APPLICATION_HANDLES_OPEN |
          (options.single_instance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE))));
  root_menu = Ref<GMenu>::adopt(g_menu_new());
  // One persistent store for every view, so the launcher page's local storage is shared by all
  // windows and survives restarts.
  const std::string data = data_dir(options.identifier) + "/webkit";
  const std::string cache = cache_dir(options.identifier) + "/webkit";
  auto manager = Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context =
      Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  refuse_downloads(context.get());
  register_asset_scheme(*this);
  start_bridge_reader(*this);
}

// Panels, windows and menu bars go while the application, its root menu and the web context
// still exist; those three are released after this body, with the members.
ShellState::~ShellState() {
  main.close();  // a bridge call being read may wait for this thread; let it go first
  stop_bridge_reader(*this);
  if (wake_source) g_source_remove(wake_source);
  close_all_panels(*this);
  destroy_all_windows(*this);
  release_menu_bars(*this);
}

Window* find_window(ShellState& state, const std::string& label) {
  KAVLO_ASSERT_MAIN_THREAD();  // GTK and the shell's state belong to the loop's thread
  for (const auto& window : state.windows) {
    if (window->label == label) return window.get();
  }
  return nullptr;
}

View* find_view(ShellState& state, const std::string& label) {
  KAVLO_ASSERT_MAIN_THREAD();
  for (const auto& window : state.windows) {
    for (const auto& view : window->views) {
      if (view->label == label) return view.get();
    }
  }
  return nullptr;
}

View* find_view(ShellState& state, const WebKitWebView* widget) {
  KAVLO_ASSERT_MAIN_THREAD();
  for (const auto& window : state.windows) {
    for (const auto& view : window->views) {
      if (view->widget == widget) return view.get();
    }
  }
  return nullptr;
}

Window* focused_window(ShellState& state) {
  for (const auto& window : state.windows) {
    if (gtk_window_is_active(window->widget)) return window.get();
  }
  return nullptr;
}

View* active_view(ShellState& state) {
  Window* window = focused_window(state);
  if (!window) return nullptr;
  View* last_visible = nullptr;
  for (const auto& view : window->views) {
    GtkWidget* widget = GTK_WIDGET(view->widget);
    if (!gtk_widget_get_visible(widget)) continue;
    if (gtk_widget_has_focus(widget)) return view.get();
    last_visible = view.get();
  }
  return last_visible;
}

std::string no_window(const std::string& label) { return "window not found: " + label; }
std::string no_view(const std::string& label) { return "webview not found: " + label; }

}  // namespace kavlo::platform::gtk

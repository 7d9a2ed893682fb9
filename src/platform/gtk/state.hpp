#pragma once

// What the GTK backend keeps between calls. Every field is touched on the main thread only,
// except `main`, which is the way onto it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ref.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/window_state.hpp"
#include "platform/platform.hpp"
#include "support/fd.hpp"

namespace kavlo::platform::gtk {

struct ShellState;

struct View {
  ShellState* state = nullptr;
  std::string label;
  std::string window;
  WebKitWebView* widget = nullptr;  // owned by its window's widget tree
  Ref<WebKitUserContentManager> content;
  std::string bridge_token;  // proves that a bridge call came from our script
  std::string origin;        // of the view's first page: the only origin it ever shows
  bool crashed = false;      // its web process ended unexpectedly; a reload clears it
  UrlFilter navigation_filter;
  UrlFilter new_window_filter;
};

struct Window {
  ShellState* state = nullptr;
  std::string label;
  GtkWindow* widget = nullptr;  // owned by GTK's list of toplevels
  GtkOverlay* overlay = nullptr;
  std::vector<std::unique_ptr<View>> views;  // the window's own view first
  bool mapped = false;
  guint save_source = 0;    // a pending write of the window-state store
  WindowGeometry geometry;  // as last seen, for the window-state store
};

struct MenuAction {
  ShellState* state = nullptr;
  std::string id;           // the program's identifier; empty for standard items
  std::string action_name;  // in the application's action group, without "app."
  MenuRole role = MenuRole::kNone;
  bool check = false;
  std::string accelerator;    // GTK form, empty for none
  Ref<GSimpleAction> action;  // also held by the application's action map while the bar lives
};

struct BuiltMenuBar {
  std::vector<std::pair<std::string, Ref<GMenu>>> menus;  // title and model
  std::vector<std::unique_ptr<MenuAction>> actions;       // the signal handlers point at these
};

struct SchemeEntry {
  ShellState* state = nullptr;
  std::string name;
  SchemeHandler handler;
};

struct ShellState {
  explicit ShellState(Options options);
  ~ShellState();

  Options options;
  MainThread main;

  Ref<GtkApplication> app;
  Ref<GMenu> root_menu;  // every window's menu bar shows this one model
  Ref<WebKitWebContext> context;

  AssetLoader assets;
  CommandHandler commands;
  GThreadPool* bridge_reader = nullptr;  // reads bridge calls off the main thread, in order
  std::map<std::string, std::unique_ptr<SchemeEntry>> schemes;
  Events events;
  bool deliver_events = true;  // false once the loop has ended
  std::optional<WindowStateStore> window_state;

  std::vector<std::unique_ptr<Window>> windows;  // in creation order

  std::map<MenuBarId, std::unique_ptr<BuiltMenuBar>> menu_bars;
  std::optional<MenuBarId> installed_bar;
  MenuBarId next_bar = 1;

  PanelInterceptor panel_interceptor;
  std::set<GObject*> open_panels;  // our references, dropped when answered

  std::vector<std::function<void()>> teardown;

  support::UniqueFd instance_lock;  // held by the primary instance when there is no session bus
  guint wake_source = 0;            // the signal by which later starts hand over without a bus
};

Window* find_window(ShellState& state, const std::string& label);
View* find_view(ShellState& state, const std::string& label);
View* find_view(ShellState& state, const WebKitWebView* widget);
Window* focused_window(ShellState& state);
// The view the user works in: the focused window's visible view that has the keyboard focus,
// else its last visible view.
View* active_view(ShellState& state);

std::string no_window(const std::string& label);
std::string no_view(const std::string& label);

}  // namespace kavlo::platform::gtk

/*
 * Creates windows, carries out commands on them by label and keeps their saved geometry current.
 * create_window builds the window with its own view, places it, connects the handlers and hands it
 * to state.windows. Geometry events then start a short timer that reads and stores the size and
 * position, and on_destroy takes the entry out again, stores the last known geometry and reports
 * the end. The handlers hold raw Window pointers, valid until on_destroy has run.
 */
#include "platform/gtk/windows.hpp"

#include <algorithm>
#include <cmath>

#include "platform/gtk/views.hpp"

namespace kavlo::platform::gtk {

namespace {

// Moves and resizes come in bursts; the store is written once the burst is over.
constexpr guint kSaveDelayMs = 250;

// Tiled windows count as not normal too: their size comes from the tiling, not from the user.
constexpr GdkWindowState kNotNormal = static_cast<GdkWindowState>(
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

// Takes the window's current geometry; size and position only while it is in its normal state.
void observe_geometry(Window& window) {
  GtkWindow* widget = window.widget;
  // Updated before the early return: maximizing a 1000x700 window records the flag but leaves
  // 1000x700 as the size to go back to.
  window.geometry.maximized = gtk_window_is_maximized(widget) != FALSE;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(widget));
  if (!surface || (gdk_window_get_state(surface) & kNotNormal) != 0) return;
  gtk_window_get_size(widget, &window.geometry.width, &window.geometry.height);
  gtk_window_get_position(widget, &window.geometry.x, &window.geometry.y);
}

void save_geometry(Window& window) {
  ShellState& state = *window.state;
  // A window that was never on screen has no geometry worth storing and must not overwrite what an
  // earlier run saved.
  if (!state.window_state || !window.mapped) return;
  state.window_state->put(window.label, window.geometry);
  state.window_state->save();
}

gboolean on_save_due(gpointer data) {
  auto* window = static_cast<Window*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first. A stale id would block
  // further saves in schedule_save and make on_destroy remove a source that no longer exists.
  window->save_source = 0;
  guarded_callback([&] {
    observe_geometry(*window);
    save_geometry(*window);
  });
  return G_SOURCE_REMOVE;
}

void schedule_save(Window& window) {
  // A running timer is not restarted. Events at 0, 100 and 200 ms lead to one save at about 250
  // ms, with the geometry read at that moment; a later event starts a new timer.
  if (!window.state->window_state || !window.mapped || window.save_source != 0) return;
  window.save_source = g_timeout_add(kSaveDelayMs, on_save_due, &window);
}

gboolean on_geometry_changed(GtkWidget*, GdkEvent*, gpointer data) {
  guarded_callback([&] { schedule_save(*static_cast<Window*>(data)); });
  // FALSE lets GTK carry on with its own handling of the event.
  return FALSE;
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // Means that the window has been on screen at least once. It is not cleared on unmap, because
  // save_geometry still needs it when on_destroy runs.
  window->mapped = true;
  guarded_callback([&] { schedule_save(*window); });
  return FALSE;
}

// A closing window is hidden before it is destroyed: the last moment its geometry is readable.
void on_unmap(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  guarded_callback([&] {
    // Only reads the geometry; on_destroy does the storing.
    if (window->mapped) observe_geometry(*window);
  });
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  bool keep = false;
  guarded_callback([&] {
    const Events& events = window->state->events;
    if (window->state->deliver_events && events.close_requested) {
      keep = events.close_requested(window->label);
    }
  });
  // TRUE stops the close, FALSE lets GTK destroy the window. Without a handler, or with events
  // switched off, the window closes.
  return keep ? TRUE : FALSE;
}

void on_active_changed(GObject*, GParamSpec*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  guarded_callback([&] {
    const Events& events = window->state->events;
    if (window->state->deliver_events && events.focus_changed) {
      events.focus_changed(window->label, gtk_window_is_active(window->widget) != FALSE);
    }
  });
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* window = static_cast<Window*>(data);
  ShellState& state = *window->state;
  g_signal_handlers_disconnect_by_data(widget, window);
  auto owned = std::find_if(state.windows.begin(), state.windows.end(),
                            [&](const auto& entry) { return entry.get() == window; });
  if (owned == state.windows.end()) return;
  std::unique_ptr<Window> closing = std::move(*owned);
  state.windows.erase(owned);
  // A pending timer holds a pointer to this Window and would fire after it is freed.
  if (closing->save_source != 0) g_source_remove(closing->save_source);
  // Stores what on_unmap or an earlier timer last observed; the widget is no longer asked.
  guarded_callback([&] { save_geometry(*closing); });
  // Only the wiring is undone here; the view widgets are children of the window and are destroyed
  // with it.
  for (auto& view : closing->views) forget_view(*view);
  guarded_callback([&] {
    if (state.deliver_events && state.events.destroyed) state.events.destroyed(closing->label);
  });
}

void connect_window(Window& window) {
  GtkWidget* widget = GTK_WIDGET(window.widget);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &window);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(on_active_changed), &window);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_geometry_changed), &window);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_geometry_changed), &window);
  g_signal_connect(widget, "map-event", G_CALLBACK(on_mapped), &window);
  g_signal_connect(widget, "unmap", G_CALLBACK(on_unmap), &window);
}

// The work area of the monitor at a point (the nearest one when none holds it).
ScreenArea work_area_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  // The empty area makes fitted leave the geometry alone.
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

// A saved entry for the label wins over the maximized flag of the description.
void place(ShellState& state, Window& window, const WindowSpec& spec) {
  std::optional<WindowGeometry> saved;
  if (state.window_state) saved = state.window_state->find(window.label);
  if (saved) {
    // The monitor is looked up by the saved corner. If an 800x600 window was at 2500,100 on a
    // monitor now gone, and the nearest work area is 1920x1040 at 0,0, it moves to 1120,100.
    window.geometry = fitted(*saved, work_area_at(saved->x, saved->y));
    gtk_window_set_default_size(window.widget, window.geometry.width, window.geometry.height);
    gtk_window_move(window.widget, window.geometry.x, window.geometry.y);
  } else {
    // No position is set in this case, so placing the window is left to the window manager.
    window.geometry.width = static_cast<int>(std::lround(spec.size.width));
    window.geometry.height = static_cast<int>(std::lround(spec.size.height));
    window.geometry.maximized = spec.maximized;
    gtk_window_set_default_size(window.widget, window.geometry.width, window.geometry.height);
  }
  // Comes after the default size, which is what the window returns to when unmaximized.
  if (window.geometry.maximized) gtk_window_maximize(window.widget);
}

// The Window reference is good only inside `act`, and may die there: destroy_window frees it
// through on_destroy, so nothing may use it after that call.
Status with_window(ShellState& state, const std::string& label,
                   const std::function<void(Window&)>& act) {
  Window* window = find_window(state, label);
  if (!window) return support::fail(no_window(label));
  act(*window);
  return {};
}

}  // namespace

Status create_window(ShellState& state, const WindowSpec& spec) {
  if (!g_application_get_is_registered(G_APPLICATION(state.app.get()))) {
    return support::fail("windows can only be created once the event loop runs");
  }
  if (find_window(state, spec.label) || find_view(state, spec.label)) {
    return support::fail("a webview with label `" + spec.label + "` already exists");
  }
  auto window = std::make_unique<Window>();
  window->state = &state;
  window->label = spec.label;
  window->widget = GTK_WINDOW(gtk_application_window_new(state.app.get()));
  gtk_window_set_title(window->widget, spec.title.c_str());
  window->overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->overlay));
  // The window's own view takes the window's label and no filters. Its navigation is bound by its
  // origin alone, and new windows it asks for are refused without going to the browser.
  auto view = make_view(state, ViewSetup{spec.label, spec.label, spec.init_scripts, {}, {}});
  // Added as the overlay's main child, so views from add_view lie on top of it.
  gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(view->widget));
  // Placing and connecting come before show_all, so that the window appears with its final
  // geometry and on_mapped sees the first map event.
  place(state, *window, spec);
  connect_window(*window);
  // Taken before the unique_ptr is moved; it stays valid because the View itself does not move.
  View& own_view = *view;
  window->views.push_back(std::move(view));
  gtk_widget_show_all(GTK_WIDGET(window->widget));
  load(own_view, spec.url);
  state.windows.push_back(std::move(window));
  return {};
}

WindowInfo window_info(const Window& window) {
  GtkWindow* widget = window.widget;
  // GTK reports logical sizes and the result is physical: 800x600 at scale 2 gives 1600x1200.
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(widget)));
  int width = 0;
  int height = 0;
  gtk_window_get_size(widget, &width, &height);
  const char* title = gtk_window_get_title(widget);
  return WindowInfo{window.label,
                    title ? title : "",
                    gtk_window_is_active(widget) != FALSE,
                    gtk_window_is_maximized(widget) != FALSE,
                    PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                                 static_cast<std::uint32_t>(std::max(0, height * scale))},
                    static_cast<double>(scale)};
}

Status set_title(ShellState& state, const std::string& label, const std::string& title) {
  return with_window(state, label,
                     [&](Window& window) { gtk_window_set_title(window.widget, title.c_str()); });
}

Status maximize(ShellState& state, const std::string& label) {
  return with_window(state, label, [](Window& window) { gtk_window_maximize(window.widget); });
}

Status focus_window(ShellState& state, const std::string& label) {
  return with_window(state, label, [](Window& window) { gtk_window_present(window.widget); });
}

Status close_window(ShellState& state, const std::string& label) {
  // Goes through on_delete, so the program may refuse and the window may still be there
  // afterwards.
  return with_window(state, label, [](Window& window) { gtk_window_close(window.widget); });
}

Status destroy_window(ShellState& state, const std::string& label) {
  // Skips the delete event, so close_requested is not asked; the destroyed event is still sent.
  return with_window(state, label,
                     [](Window& window) { gtk_widget_destroy(GTK_WIDGET(window.widget)); });
}

void destroy_all_windows(ShellState& state) {
  // Switched off first, and not switched on again here, so the handlers run silently; geometries
  // are still saved.
  state.deliver_events = false;
  while (!state.windows.empty()) {
    Window* last = state.windows.back().get();
    gtk_widget_destroy(GTK_WIDGET(last->widget));  // its destroy handler removes the entry
    // Ensures that the loop ends even if the handler left the entry in place. `last` may already
    // be freed, so it is only compared, not read.
    if (!state.windows.empty() && state.windows.back().get() == last) state.windows.pop_back();
  }
}

}  // namespace kavlo::platform::gtk

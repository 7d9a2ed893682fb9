// The windows and views of the in-memory desktop.

#include <algorithm>

#include "platform/headless/headless_shell.hpp"
#include "support/thread_role.hpp"

namespace kavlo::platform::headless {

namespace {

std::string no_window(const std::string& label) { return "window not found: " + label; }
std::string no_view(const std::string& label) { return "webview not found: " + label; }
std::string taken(const std::string& label) {
  return "a webview with label `" + label + "` already exists";
}

}  // namespace

// The pointer leads into m_windows and holds only until a window is added or removed, so it must
// not be kept across a call that may do either, event handlers included.
HeadlessShell::Window* HeadlessShell::find_window(const std::string& label) {
  KAVLO_ASSERT_MAIN_THREAD();  // the desktop's state belongs to its loop
  auto it = std::find_if(m_windows.begin(), m_windows.end(),
                         [&](const Window& w) { return w.spec.label == label; });
  return it == m_windows.end() ? nullptr : &*it;
}

// Labels are unique across all windows, so the first match is the only one. Both pointers are null
// when there is none, and both go stale when m_windows or the window's views change.
std::pair<HeadlessShell::Window*, HeadlessShell::View*> HeadlessShell::find_view(
    const std::string& label) {
  KAVLO_ASSERT_MAIN_THREAD();
  for (auto& window : m_windows) {
    for (auto& view : window.views) {
      if (view.label == label) return {&window, &view};
    }
  }
  return {nullptr, nullptr};
}

// The caller waits until `act` has run, which is why the callers' lambdas can capture locals by
// reference. On the loop's own thread it runs inline, so event handlers may call these methods
// without blocking themselves.
Status HeadlessShell::with_window(const std::string& label,
                                  const std::function<Status(Window&)>& act) {
  return m_loop.ask<void>([&]() -> Status {
    Window* window = find_window(label);
    if (!window) return support::fail(no_window(label));
    return act(*window);
  });
}

Status HeadlessShell::with_view(const std::string& label,
                                const std::function<Status(Window&, View&)>& act) {
  return m_loop.ask<void>([&]() -> Status {
    auto [window, view] = find_view(label);
    if (!view) return support::fail(no_view(label));
    return act(*window, *view);
  });
}

void HeadlessShell::set_focus(const std::string& label) {
  if (m_focused == label) return;
  // The new focus is stored before any event, so a handler that asks windows() already sees it.
  // Going from "a" to "b" reports a, false and then b, true.
  std::string previous = std::exchange(m_focused, label);
  if (!previous.empty() && find_window(previous) && m_events.focus_changed) {
    m_events.focus_changed(previous, false);
  }
  if (!label.empty() && m_events.focus_changed) m_events.focus_changed(label, true);
}

// `label` is still read after the erase, so it must not refer to the string inside the window
// being removed. References to windows held by callers are stale once this returns.
void HeadlessShell::remove_window(const std::string& label) {
  auto it = std::find_if(m_windows.begin(), m_windows.end(),
                         [&](const Window& w) { return w.spec.label == label; });
  if (it == m_windows.end()) return;
  m_windows.erase(it);
  // No other window gets the focus, and no focus_changed is sent for the one that is gone.
  if (m_focused == label) m_focused.clear();
  if (m_events.destroyed) m_events.destroyed(label);
  // Checked after the destroyed handler, so that one which opens a new window keeps the loop
  // alive. Before run() has started, removing the last window does not end the loop.
  if (m_running && m_windows.empty()) end_loop();
}

Status HeadlessShell::create_window(const WindowSpec& spec) {
  return m_loop.ask<void>([&]() -> Status {
    // Windows and views share one set of labels, because a window's own view carries the window's
    // label.
    if (find_window(spec.label) || find_view(spec.label).second) {
      return support::fail(taken(spec.label));
    }
    Window window{spec, spec.title, spec.size, 1, spec.maximized, {}};
    // The own view has no filters: it may navigate anywhere and opens no new windows.
    window.views.push_back(View{spec.label, spec.url, true, {}, {}, false, 1, {}});
    m_windows.push_back(std::move(window));
    // Comes after the window is stored, so that a focus_changed handler can find it.
    set_focus(spec.label);
    return {};
  });
}

std::vector<WindowInfo> HeadlessShell::windows() {
  auto out = m_loop.ask<std::vector<WindowInfo>>([&]() -> Result<std::vector<WindowInfo>> {
    std::vector<WindowInfo> list;
    for (const auto& w : m_windows) {
      // The size is kept in logical units and scaled on reading, with any fraction cut off: 1100
      // by 760 at scale 1.5 gives 1650 by 1140.
      list.push_back({.label = w.spec.label,
                      .title = w.title,
                      .focused = w.spec.label == m_focused,
                      .maximized = w.maximized,
                      .inner_size = {static_cast<std::uint32_t>(w.size.width * w.scale),
                                     static_cast<std::uint32_t>(w.size.height * w.scale)},
                      .scale = w.scale});
    }
    return list;
  });
  return out ? std::move(*out) : std::vector<WindowInfo>{};
}

Result<WindowInfo> HeadlessShell::window(const std::string& label) {
  // Searches a copy of the list, so once the loop has ended this reports the window as not found.
  for (auto& info : windows()) {
    if (info.label == label) return info;
  }
  return support::fail(no_window(label));
}

Status HeadlessShell::set_title(const std::string& label, const std::string& title) {
  return with_window(label, [&](Window& window) {
    window.title = title;
    return Status{};
  });
}

Status HeadlessShell::maximize(const std::string& label) {
  return with_window(label, [](Window& window) {
    // Only the flag changes; the recorded size stays.
    window.maximized = true;
    return Status{};
  });
}

Status HeadlessShell::focus_window(const std::string& label) {
  return with_window(label, [&](Window&) {
    set_focus(label);
    return Status{};
  });
}

Status HeadlessShell::close_window(const std::string& label) {
  return with_window(label, [&](Window&) {
    // Without a handler the window closes. The handler may also destroy the window itself and
    // return false; remove_window() looks the label up again, finds nothing and sends no second
    // event.
    const bool keep = m_events.close_requested && m_events.close_requested(label);
    if (!keep) remove_window(label);
    return Status{};
  });
}

Status HeadlessShell::destroy_window(const std::string& label) {
  // Unlike close_window(), this does not ask close_requested.
  return with_window(label, [&](Window&) {
    remove_window(label);
    return Status{};
  });
}

Status HeadlessShell::add_view(const std::string& window, const ViewSpec& spec) {
  return with_window(window, [&](Window& owner) -> Status {
    if (find_window(spec.label) || find_view(spec.label).second) {
      return support::fail(taken(spec.label));
    }
    // Position, size and init scripts are not recorded, and the focus does not move.
    owner.views.push_back(View{
        spec.label, spec.url, true, {}, spec.navigation_filter, false, 1, spec.new_window_filter});
    return {};
  });
}

std::vector<ViewInfo> HeadlessShell::views(const std::string& window) {
  auto out = m_loop.ask<std::vector<ViewInfo>>([&]() -> Result<std::vector<ViewInfo>> {
    std::vector<ViewInfo> list;
    if (Window* w = find_window(window)) {
      for (const auto& v : w->views) list.push_back({v.label, window, v.url, v.visible, v.crashed});
    }
    return list;
  });
  return out ? std::move(*out) : std::vector<ViewInfo>{};
}

Result<ViewInfo> HeadlessShell::view(const std::string& label) {
  std::optional<ViewInfo> info;
  Status found = with_view(label, [&](Window& window, View& view) {
    info = ViewInfo{view.label, window.spec.label, view.url, view.visible, view.crashed};
    return Status{};
  });
  if (!found) return found.failure();
  // Filled whenever the view was found, so it holds a value here.
  return std::move(*info);
}

Status HeadlessShell::show_view(const std::string& label) {
  return with_view(label, [](Window&, View& view) {
    view.visible = true;
    return Status{};
  });
}

Status HeadlessShell::hide_view(const std::string& label) {
  return with_view(label, [](Window&, View& view) {
    view.visible = false;
    return Status{};
  });
}

Status HeadlessShell::focus_view(const std::string& label) {
  // Views have no focus of their own in these records, so this only checks that the label exists.
  return with_view(label, [](Window&, View&) { return Status{}; });
}

Status HeadlessShell::close_view(const std::string& label) {
  return with_view(label, [&](Window& window, View& view) -> Status {
    // A window's own view goes only with its window.
    if (view.label == window.spec.label) {
      return support::fail("a window's own view cannot be closed");
    }
    // Compares with the caller's label and not with view.label, since erasing shifts the elements
    // that `view` refers to.
    std::erase_if(window.views, [&](const View& each) { return each.label == label; });
    return {};
  });
}

Status HeadlessShell::reload_view(const std::string& label) {
  return with_view(label, [](Window&, View& view) {
    // Only the crash flag and the count change; URL, visibility and recorded scripts stay.
    view.crashed = false;
    ++view.loads;
    return Status{};
  });
}

Status HeadlessShell::run_script(const std::string& label, const std::string& script) {
  return with_view(label, [&](Window&, View& view) {
    // Scripts are recorded, not executed.
    view.scripts.push_back(script);
    return Status{};
  });
}

void HeadlessShell::evaluate(const std::string& label, const std::string& script,
                             std::function<void(Result<Json>)> done) {
  // `done` runs on the calling thread before this returns. It gets JSON null for a known view
  // whatever the script says, or the error for an unknown view or an ended loop.
  Status ran = run_script(label, script);
  done(ran ? Result<Json>(Json(nullptr)) : Result<Json>(ran.failure()));
}

}  // namespace kavlo::platform::headless

#include "platform/headless/headless_shell.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace platform::headless {

namespace {

constexpr const char* kLoopEnded = "the event loop has ended";

std::string no_window(const std::string& label) { return "window not found: " + label; }
std::string no_view(const std::string& label) { return "webview not found: " + label; }

}  // namespace

HeadlessShell::HeadlessShell() {
  m_main = std::thread([this] { loop(); });
  m_main_id = m_main.get_id();
}

HeadlessShell::~HeadlessShell() {
  post([this] { end_loop(); });
  m_main.join();
}

void HeadlessShell::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_queue_mutex);
      m_queue_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) {
        m_queue.clear();  // drops the waiters' promises, which wakes them with an error
        return;
      }
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    try {
      task();
    } catch (...) {
      // An exception in a posted task must not take the loop down, just as in a toolkit.
    }
  }
}

void HeadlessShell::post(std::function<void()> fn) {
  std::lock_guard lock(m_queue_mutex);
  if (m_stopping) return;
  m_queue.push_back(std::move(fn));
  m_queue_cv.notify_one();
}

bool HeadlessShell::on_main_thread() { return std::this_thread::get_id() == m_main_id; }

Status HeadlessShell::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return {};
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  post([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  {
    std::lock_guard lock(m_queue_mutex);
    if (m_stopping) return support::fail(kLoopEnded);
  }
  try {
    future.get();
  } catch (const std::future_error&) {
    return support::fail(kLoopEnded);
  }
  return {};
}

template <typename T>
Result<T> HeadlessShell::on_main(std::function<Result<T>()> fn) {
  std::optional<Result<T>> out;
  Status posted = run_on_main([&] { out.emplace(fn()); });
  if (!posted) return support::fail(posted.error());
  return std::move(*out);
}

void HeadlessShell::end_loop() {
  // Posted calls fail from here on, so a task that waits for this thread while holding a lock
  // that the exit handler needs lets go of it instead of deadlocking.
  {
    std::lock_guard lock(m_queue_mutex);
    m_stopping = true;
    m_queue.clear();
    m_queue_cv.notify_one();
  }
  if (m_running) {
    m_running = false;
    if (m_events.exiting) m_events.exiting();
  }
  if (!m_exit_status) {
    m_exit_status = 0;
    m_exit.set_value(0);
  }
}

void HeadlessShell::register_scheme(const std::string& name, SchemeHandler handler) {
  (void)run_on_main([&] { m_schemes[name] = std::move(handler); });
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
  (void)run_on_main([&] { m_commands = std::move(handler); });
}

void HeadlessShell::set_assets(AssetLoader) {}

void HeadlessShell::set_events(Events events) {
  (void)run_on_main([&] { m_events = std::move(events); });
}

void HeadlessShell::enable_window_state(const std::string&) {}

int HeadlessShell::run(std::vector<WindowSpec> first_windows, std::function<Status()> setup) {
  auto exit = m_exit.get_future();
  post([this, first_windows = std::move(first_windows), setup = std::move(setup)] {
    m_running = true;
    for (const auto& spec : first_windows) {
      if (Status created = create_window(spec); !created) {
        std::fprintf(stderr, "%s\n", created.error().c_str());
      }
    }
    if (Status ready = setup(); !ready) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
      m_running = false;
      m_exit_status = 1;
      m_exit.set_value(1);
      end_loop();
    }
  });
  return exit.get();
}

void HeadlessShell::quit() {
  post([this] { end_loop(); });
}

HeadlessShell::Window* HeadlessShell::find_window(const std::string& label) {
  auto it = std::find_if(m_windows.begin(), m_windows.end(),
                         [&](const Window& w) { return w.spec.label == label; });
  return it == m_windows.end() ? nullptr : &*it;
}

std::pair<HeadlessShell::Window*, HeadlessShell::View*> HeadlessShell::find_view(
    const std::string& label) {
  for (auto& window : m_windows) {
    for (auto& view : window.views) {
      if (view.label == label) return {&window, &view};
    }
  }
  return {nullptr, nullptr};
}

void HeadlessShell::set_focus(const std::string& label) {
  if (m_focused == label) return;
  std::string previous = std::exchange(m_focused, label);
  if (!previous.empty() && find_window(previous) && m_events.focus_changed) {
    m_events.focus_changed(previous, false);
  }
  if (!label.empty() && m_events.focus_changed) m_events.focus_changed(label, true);
}

Status HeadlessShell::create_window(const WindowSpec& spec) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    if (find_window(spec.label) || find_view(spec.label).second) {
      return support::fail("a webview with label `" + spec.label + "` already exists");
    }
    Window window{spec, spec.title, spec.size, 1, spec.maximized, {}};
    window.views.push_back(View{spec.label, spec.url, true, {}, {}});
    m_windows.push_back(std::move(window));
    set_focus(spec.label);
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

std::vector<WindowInfo> HeadlessShell::windows() {
  auto out = on_main<std::vector<WindowInfo>>([&]() -> Result<std::vector<WindowInfo>> {
    std::vector<WindowInfo> list;
    for (const auto& w : m_windows) {
      list.push_back({w.spec.label, w.title, w.spec.label == m_focused, w.maximized,
                      {static_cast<std::uint32_t>(w.size.width * w.scale),
                       static_cast<std::uint32_t>(w.size.height * w.scale)},
                      w.scale});
    }
    return list;
  });
  return out ? std::move(*out) : std::vector<WindowInfo>{};
}

Result<WindowInfo> HeadlessShell::window(const std::string& label) {
  for (auto& info : windows()) {
    if (info.label == label) return info;
  }
  return support::fail(no_window(label));
}

Status HeadlessShell::set_title(const std::string& label, const std::string& title) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    Window* w = find_window(label);
    if (!w) return support::fail(no_window(label));
    w->title = title;
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::maximize(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    Window* w = find_window(label);
    if (!w) return support::fail(no_window(label));
    w->maximized = true;
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::focus_window(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    if (!find_window(label)) return support::fail(no_window(label));
    set_focus(label);
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

void HeadlessShell::remove_window(const std::string& label) {
  auto it = std::find_if(m_windows.begin(), m_windows.end(),
                         [&](const Window& w) { return w.spec.label == label; });
  if (it == m_windows.end()) return;
  m_windows.erase(it);
  if (m_focused == label) m_focused.clear();
  if (m_events.destroyed) m_events.destroyed(label);
  if (m_running && m_windows.empty()) end_loop();
}

Status HeadlessShell::close_window(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    if (!find_window(label)) return support::fail(no_window(label));
    bool keep = m_events.close_requested && m_events.close_requested(label);
    if (!keep) remove_window(label);
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::destroy_window(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    if (!find_window(label)) return support::fail(no_window(label));
    remove_window(label);
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::add_view(const std::string& window, const ViewSpec& spec) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    Window* w = find_window(window);
    if (!w) return support::fail(no_window(window));
    if (find_window(spec.label) || find_view(spec.label).second) {
      return support::fail("a webview with label `" + spec.label + "` already exists");
    }
    w->views.push_back(View{spec.label, spec.url, true, {}, spec.navigation_filter});
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

std::vector<ViewInfo> HeadlessShell::views(const std::string& window) {
  auto out = on_main<std::vector<ViewInfo>>([&]() -> Result<std::vector<ViewInfo>> {
    std::vector<ViewInfo> list;
    if (Window* w = find_window(window)) {
      for (const auto& v : w->views) list.push_back({v.label, window, v.url, v.visible});
    }
    return list;
  });
  return out ? std::move(*out) : std::vector<ViewInfo>{};
}

Result<ViewInfo> HeadlessShell::view(const std::string& label) {
  return on_main<ViewInfo>([&]() -> Result<ViewInfo> {
    auto [w, v] = find_view(label);
    if (!v) return support::fail(no_view(label));
    return ViewInfo{v->label, w->spec.label, v->url, v->visible};
  });
}

Status HeadlessShell::show_view(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    auto [w, v] = find_view(label);
    if (!v) return support::fail(no_view(label));
    v->visible = true;
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::hide_view(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    auto [w, v] = find_view(label);
    if (!v) return support::fail(no_view(label));
    v->visible = false;
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::focus_view(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    auto [w, v] = find_view(label);
    if (!v) return support::fail(no_view(label));
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::close_view(const std::string& label) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    auto [w, v] = find_view(label);
    if (!v) return support::fail(no_view(label));
    if (v->label == w->spec.label) return support::fail("a window's own view cannot be closed");
    std::erase_if(w->views, [&](const View& each) { return each.label == label; });
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::run_script(const std::string& label, const std::string& script) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    auto [w, v] = find_view(label);
    if (!v) return support::fail(no_view(label));
    v->scripts.push_back(script);
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

void HeadlessShell::evaluate(const std::string& label, const std::string& script,
                             std::function<void(Result<Json>)> done) {
  Status ran = run_script(label, script);
  done(ran ? Result<Json>(Json(nullptr)) : Result<Json>(support::fail(ran.error())));
}

void HeadlessShell::show_panel(const PanelRequest& request,
                               std::function<void(PanelAnswer)> done) {
  post([this, request, done = std::move(done)] {
    bool queued = !m_panel_answers.empty();
    m_panels.push_back({request, queued});
    PanelAnswer answer;  // an unanswered panel counts as cancelled
    if (queued) {
      answer = std::move(m_panel_answers.front());
      m_panel_answers.pop_front();
    }
    done(std::move(answer));
  });
}

void HeadlessShell::message_dialog(const std::string& title, const std::string& message) {
  post([this, title, message] { m_dialogs.emplace_back(title, message); });
}

MenuBar HeadlessShell::standard_menu_bar() {
  using Kind = MenuItem::Kind;
  auto standard = [](std::string text, MenuRole role, std::string accelerator = "") {
    return MenuItem{Kind::standard, "", std::move(text), std::move(accelerator), role, true, false};
  };
  return MenuBar{{
      {"kavlo", {standard("About kavlo", MenuRole::about), standard("Quit", MenuRole::quit, "CmdOrCtrl+Q")}},
      {"File", {standard("Close Window", MenuRole::close_window)}},
      {"Edit",
       {standard("Undo", MenuRole::undo, "CmdOrCtrl+Z"),
        standard("Redo", MenuRole::redo, "CmdOrCtrl+Shift+Z"), MenuItem{Kind::separator, "", "", "", MenuRole::none, true, false},
        standard("Cut", MenuRole::cut, "CmdOrCtrl+X"), standard("Copy", MenuRole::copy, "CmdOrCtrl+C"),
        standard("Paste", MenuRole::paste, "CmdOrCtrl+V"),
        standard("Select All", MenuRole::select_all, "CmdOrCtrl+A")}},
      {"View", {}},
      {"Window", {standard("Close", MenuRole::close_window)}},
      {"Help", {}},
  }};
}

Result<MenuBarId> HeadlessShell::build_menu_bar(const MenuBar& bar) {
  return on_main<MenuBarId>([&]() -> Result<MenuBarId> {
    m_bars.push_back(bar);
    return static_cast<MenuBarId>(m_bars.size() - 1);
  });
}

Status HeadlessShell::set_menu_item(MenuBarId bar, const std::string& id, bool enabled,
                                    bool checked) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    if (bar < 0 || bar >= static_cast<MenuBarId>(m_bars.size())) {
      return support::fail("unknown menu bar");
    }
    for (auto& menu : m_bars[bar].menus) {
      for (auto& item : menu.items) {
        if (item.id != id || id.empty()) continue;
        item.enabled = enabled;
        item.checked = item.kind == MenuItem::Kind::check && checked;
        ++m_item_changes;
        return true;
      }
    }
    return support::fail("menu item not found: " + id);
  });
  return out ? Status{} : support::fail(out.error());
}

Status HeadlessShell::install_menu_bar(MenuBarId bar) {
  auto out = on_main<bool>([&]() -> Result<bool> {
    if (bar < 0 || bar >= static_cast<MenuBarId>(m_bars.size())) {
      return support::fail("unknown menu bar");
    }
    m_installed = bar;
    return true;
  });
  return out ? Status{} : support::fail(out.error());
}

std::optional<MenuBarId> HeadlessShell::installed_menu_bar() {
  auto out = on_main<std::optional<MenuBarId>>(
      [&]() -> Result<std::optional<MenuBarId>> { return m_installed; });
  return out ? *out : std::nullopt;
}

Result<std::string> HeadlessShell::resource_dir() {
  return on_main<std::string>([&]() -> Result<std::string> { return m_resource_dir; });
}

Result<std::string> HeadlessShell::config_dir(const std::string& identifier) {
  return on_main<std::string>([&]() -> Result<std::string> {
    if (m_config_home.empty()) return support::fail("no configuration directory");
    std::filesystem::path dir = std::filesystem::path(m_config_home) / identifier;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return support::fail(error.message());
    return dir.string();
  });
}

void HeadlessShell::set_resource_dir(std::string dir) {
  (void)run_on_main([&] { m_resource_dir = std::move(dir); });
}

void HeadlessShell::set_config_home(std::string dir) {
  (void)run_on_main([&] { m_config_home = std::move(dir); });
}

void HeadlessShell::set_scale(const std::string& window, double scale) {
  (void)run_on_main([&] {
    if (Window* w = find_window(window)) w->scale = scale;
  });
}

void HeadlessShell::user_focus(const std::string& window) {
  (void)run_on_main([&] {
    if (find_window(window)) set_focus(window);
  });
}

void HeadlessShell::user_unfocus_all() {
  (void)run_on_main([&] { set_focus(""); });
}

void HeadlessShell::user_close(const std::string& window) { (void)close_window(window); }

void HeadlessShell::user_click_menu(const std::string& item_id) {
  (void)run_on_main([&] {
    if (m_events.menu_clicked) m_events.menu_clicked(item_id);
  });
}

bool HeadlessShell::user_navigate(const std::string& label, const std::string& url) {
  bool allowed = false;
  (void)run_on_main([&] {
    auto [w, v] = find_view(label);
    if (!v) return;
    allowed = !v->navigation_filter || v->navigation_filter(url);
    if (allowed) v->url = url;
  });
  return allowed;
}

void HeadlessShell::queue_panel_answer(PanelAnswer answer) {
  (void)run_on_main([&] { m_panel_answers.push_back(std::move(answer)); });
}

std::vector<PanelRecord> HeadlessShell::panels() {
  std::vector<PanelRecord> out;
  (void)run_on_main([&] { out = m_panels; });
  return out;
}

std::vector<std::string> HeadlessShell::scripts(const std::string& label) {
  std::vector<std::string> out;
  (void)run_on_main([&] {
    if (auto [w, v] = find_view(label); v) out = v->scripts;
  });
  return out;
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::message_dialogs() {
  std::vector<std::pair<std::string, std::string>> out;
  (void)run_on_main([&] { out = m_dialogs; });
  return out;
}

Result<Json> HeadlessShell::invoke(const std::string& view, const std::string& command,
                                   Json args) {
  auto reply = std::make_shared<std::promise<Result<Json>>>();
  auto future = reply->get_future();
  Status posted = run_on_main([&] {
    if (!m_commands) {
      reply->set_value(support::fail("no command handler"));
      return;
    }
    auto once = std::make_shared<std::once_flag>();
    m_commands(command, std::move(args), view, [reply, once](Result<Json> result) {
      std::call_once(*once, [&] { reply->set_value(std::move(result)); });
    });
  });
  if (!posted) return support::fail(posted.error());
  return future.get();
}

SchemeResponse HeadlessShell::request(const std::string& view, const std::string& scheme,
                                      SchemeRequest req) {
  auto response = std::make_shared<std::promise<SchemeResponse>>();
  auto future = response->get_future();
  Status posted = run_on_main([&] {
    auto handler = m_schemes.find(scheme);
    if (handler == m_schemes.end()) {
      response->set_value(SchemeResponse{404, {}, {}});
      return;
    }
    auto once = std::make_shared<std::once_flag>();
    handler->second(view, std::move(req), [response, once](SchemeResponse answer) {
      std::call_once(*once, [&] { response->set_value(std::move(answer)); });
    });
  });
  if (!posted) return SchemeResponse{500, {}, {}};
  return future.get();
}

Result<MenuBar> HeadlessShell::menu_bar(MenuBarId bar) {
  return on_main<MenuBar>([&]() -> Result<MenuBar> {
    if (bar < 0 || bar >= static_cast<MenuBarId>(m_bars.size())) {
      return support::fail("unknown menu bar");
    }
    return m_bars[bar];
  });
}

int HeadlessShell::menu_item_changes() {
  int out = 0;
  (void)run_on_main([&] { out = m_item_changes; });
  return out;
}

std::optional<WindowSpec> HeadlessShell::created_spec(const std::string& label) {
  std::optional<WindowSpec> out;
  (void)run_on_main([&] {
    if (Window* w = find_window(label)) out = w->spec;
  });
  return out;
}

}  // namespace platform::headless

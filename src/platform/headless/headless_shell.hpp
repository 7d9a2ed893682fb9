#pragma once

// An in-memory desktop: windows, views, menus and panels as plain records, driven by its own
// main thread exactly like a toolkit loop. Integration tests use it in place of GTK; runtimes,
// HTTP and files around it stay real.

#include <deque>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/main_loop.hpp"
#include "platform/platform.hpp"

namespace kavlo::platform::headless {

struct PanelRecord {
  PanelRequest request;
  bool answered_by_queue = false;
};

class HeadlessShell final : public Shell {
 public:
  HeadlessShell() = default;
  ~HeadlessShell() override;

  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  void register_scheme(const std::string& name, SchemeHandler handler) override;
  void set_command_handler(CommandHandler handler) override;
  void set_assets(AssetLoader loader) override;
  void set_events(Events events) override;
  void enable_window_state(const std::string& file) override;

  int run(std::vector<WindowSpec> first_windows, std::function<Status()> setup) override;
  void quit() override;

  Status create_window(const WindowSpec& spec) override;
  std::vector<WindowInfo> windows() override;
  Result<WindowInfo> window(const std::string& label) override;
  Status set_title(const std::string& window, const std::string& title) override;
  Status maximize(const std::string& window) override;
  Status focus_window(const std::string& window) override;
  Status close_window(const std::string& window) override;
  Status destroy_window(const std::string& window) override;

  Status add_view(const std::string& window, const ViewSpec& spec) override;
  std::vector<ViewInfo> views(const std::string& window) override;
  Result<ViewInfo> view(const std::string& label) override;
  Status show_view(const std::string& view) override;
  Status hide_view(const std::string& view) override;
  Status focus_view(const std::string& view) override;
  Status close_view(const std::string& view) override;
  Status reload_view(const std::string& view) override;
  Status run_script(const std::string& view, const std::string& script) override;
  void evaluate(const std::string& view, const std::string& script,
                std::function<void(Result<Json>)> done) override;

  void show_panel(const PanelRequest& request, std::function<void(PanelAnswer)> done) override;
  void message_dialog(const std::string& title, const std::string& message) override;

  Result<MenuBarId> build_menu_bar(const MenuBar& bar) override;
  Status set_menu_item(MenuBarId bar, const std::string& id, bool enabled, bool checked) override;
  Status install_menu_bar(MenuBarId bar) override;
  std::optional<MenuBarId> installed_menu_bar() override;

  Status run_on_main(std::function<void()> fn) override;
  bool on_main_thread() override;

  Result<std::string> resource_dir() override;
  Result<std::string> config_dir(const std::string& identifier) override;

  // Test controls. Each acts as the desktop would and waits for the main thread.
  void set_resource_dir(std::string dir);
  void set_config_home(std::string dir);
  void set_scale(const std::string& window, double scale);
  void user_focus(const std::string& window);  // the user clicks a window
  void user_unfocus_all();                     // the user switches to another program
  void user_close(const std::string& window);  // the user clicks the close button
  void user_click_menu(const std::string& item_id);
  // A later start hands these paths over, as a file manager's "Open With" does.
  void hand_over_paths(const std::vector<std::string>& paths);
  // A link or script in the view asks to go to this URL; true when the view's filter lets it.
  bool user_navigate(const std::string& view, const std::string& url);
  // The page asks to open this URL in a new window; true when the view's filter lets it out.
  bool user_open_window(const std::string& view, const std::string& url);
  void crash_page(const std::string& view);  // the page's process dies
  int loads(const std::string& view);        // how often the view's page was loaded
  // The next panel's answer: what the user chose, or that the panel failed with this text.
  void queue_panel_answer(PanelChoice choice);
  void queue_panel_failure(std::string text);
  std::vector<PanelRecord> panels();
  std::vector<std::string> scripts(const std::string& view);           // run in the view, in order
  std::vector<std::pair<std::string, std::string>> message_dialogs();  // title, message
  Result<Json> invoke(const std::string& view, const std::string& command, Json args);
  // Makes the request as the view's page and waits for the whole answer, as the page reads it:
  // a body that arrives as a stream is read to its end, and one that breaks off gives status 0
  // and no body, as a failed load does.
  SchemeResponse request(const std::string& view, const std::string& scheme, SchemeRequest req);
  // Makes the request and hands the answer over as the handler gave it, body stream unread,
  // from any thread; to test how a page is served while it is waiting.
  void send_request(const std::string& view, const std::string& scheme, SchemeRequest req,
                    Responder done);
  Result<MenuBar> menu_bar(MenuBarId bar);  // with current item states
  // The item states as last changed, and how many times any item was changed.
  int menu_item_changes();
  std::optional<WindowSpec> created_spec(const std::string& window);

 private:
  struct View {
    std::string label;
    std::string url;
    bool visible = true;
    std::vector<std::string> scripts;
    UrlFilter navigation_filter;
    bool crashed = false;
    int loads = 1;
    UrlFilter new_window_filter;
  };
  struct Window {
    WindowSpec spec;
    std::string title;
    LogicalSize size;
    double scale = 1;
    bool maximized = false;
    std::vector<View> views;
  };

  // Run on the main thread.
  Window* find_window(const std::string& label);
  std::pair<Window*, View*> find_view(const std::string& label);
  void set_focus(const std::string& label);
  void remove_window(const std::string& label);
  void end_loop();
  // Finds the window or view on the main thread and acts on it there.
  Status with_window(const std::string& label, const std::function<Status(Window&)>& act);
  Status with_view(const std::string& label, const std::function<Status(Window&, View&)>& act);
  Status check_menu_bar(MenuBarId bar) const;

  // Everything below is touched on the main thread only.
  Events m_events;
  CommandHandler m_commands;
  std::map<std::string, SchemeHandler> m_schemes;
  std::vector<Window> m_windows;
  std::string m_focused;
  std::vector<MenuBar> m_bars;
  std::optional<MenuBarId> m_installed;
  int m_item_changes = 0;
  std::deque<PanelAnswer> m_panel_answers;
  std::vector<PanelRecord> m_panels;
  std::vector<std::pair<std::string, std::string>> m_dialogs;
  std::string m_resource_dir = "/nonexistent-resources";
  std::string m_config_home;
  bool m_running = false;

  std::promise<int> m_exit;
  std::optional<int> m_exit_status;

  MainLoop m_loop;  // last: its thread runs work that uses everything above
};

}  // namespace kavlo::platform::headless

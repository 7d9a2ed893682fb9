#pragma once

// The desktop on Linux: GTK 3 windows holding WebKitGTK views. This header names no toolkit
// type, so the composition root can choose this backend without seeing GTK.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kavlo::platform::gtk {

struct ShellState;

// Answers a panel in place of the user; returns true when it called `done`.
using PanelInterceptor =
    std::function<bool(const PanelRequest& request, std::function<void(PanelAnswer)>& done)>;

// A program item of the installed menu bar as the toolkit shows it.
struct MenuItemState {
  std::string id;
  std::string text;
  bool enabled = false;
  std::optional<bool> checked;  // empty for plain items
};

class GtkShell final : public Shell {
 public:
  // Starts GTK on the calling thread, which becomes the main thread; GTK ends the process when
  // there is no display, so open_shell() asks first. Web data such as the launcher's local
  // storage is kept under $XDG_DATA_HOME/<identifier>/webkit.
  explicit GtkShell(Options options);
  ~GtkShell() override;

  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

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
  // For the test driver: see gtk::call_function().
  void call_function(const std::string& view, const std::string& body,
                     std::function<void(Result<Json>)> done);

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

  // Test hooks for the end-to-end driver; the shipped program never calls them.
  void set_panel_interceptor(PanelInterceptor interceptor);
  // Activates a program item of the installed bar through its toolkit action.
  Status activate_menu_item(const std::string& id);
  // The program items of the installed bar, read back from the toolkit's menu model.
  Result<std::vector<MenuItemState>> installed_menu_items();
  // Runs `fn` at the start of destruction, before anything of the shell goes away.
  void on_teardown(std::function<void()> fn);

 private:
  friend Result<std::unique_ptr<Shell>> open_shell(Options options);

  template <typename T>
  Result<T> on_main(std::function<Result<T>()> fn);
  Status on_main_status(std::function<Status()> fn);
  // Starts work on the main thread that answers through `done` later; when the work cannot run
  // (the loop has ended), `done` is answered at once with `unreachable` of the reason.
  template <typename T>
  void start_on_main(std::function<void(T)> done, std::function<T(const std::string&)> unreachable,
                     std::function<void(std::function<void(T)>)> start);

  std::unique_ptr<ShellState> m_state;
};

// The shell on the display GTK is given, or why there is none to open. Empty when another
// instance is the primary one (Options::single_instance) and has taken this start over.
Result<std::unique_ptr<Shell>> open_shell(Options options);

}  // namespace kavlo::platform::gtk

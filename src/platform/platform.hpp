#pragma once

// The desktop services the shell needs, addressed by label so that commands never hold native
// handles. Every method may be called from any thread: a backend carries the work to its main
// thread and waits for it. Once the event loop is ending, such calls fail instead of hanging.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/headers.hpp"
#include "support/pieces.hpp"
#include "support/result.hpp"

namespace kavlo::platform {

using support::Result;
using support::Status;
using Json = nlohmann::json;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The names a backend takes from the program, which the platform layer does not know itself.
struct Options {
  std::string identifier;       // names the application and its per-user folders
  std::string product_name;     // the application's name as the desktop shows it
  std::string asset_scheme;     // serves the embedded pages that relative window URLs name
  std::string bridge_name;      // the page's command bridge: window.<bridge_name>(name, args)
  std::string resource_folder;  // resources live in share/<resource_folder> by the executable
  std::string icon_file{};      // the windows' icon, relative to the resource folder
  // One running instance per user session: a later start hands over to it and ends.
  bool single_instance = false;
  // Absolute paths this start was asked to open; a start that hands over passes them on to the
  // running instance, which receives them as Events::open_requested.
  std::vector<std::string> open_paths{};
  // A scheme request whose body is longer is answered 413 with no handler called, and its
  // body is not read further.
  std::size_t request_body_limit = SIZE_MAX;
  // A bridge call whose message is longer, in the UTF-16 code units a page counts, is refused
  // with kBridgeMessageTooLong before its text is copied out of the engine.
  std::size_t bridge_message_limit = SIZE_MAX;
};

inline constexpr const char* kBridgeMessageTooLong =
    "The command's arguments are too large for the desktop bridge.";

// Decides whether a view may go to a URL (navigation) or open one in a new window.
using UrlFilter = std::function<bool(const std::string& url)>;

struct WindowSpec {
  std::string label;
  std::string url;  // a relative URL names an embedded asset, e.g. "index.html"
  std::string title;
  LogicalSize size{1100, 760};
  bool maximized = false;
  // Run in the window's own view before the page's scripts, on every load.
  std::vector<std::string> init_scripts;
};

struct ViewSpec {
  std::string label;
  std::string url;
  int x = 0;
  int y = 0;
  PhysicalSize size;
  std::vector<std::string> init_scripts;
  UrlFilter navigation_filter;  // empty: every navigation is allowed
  UrlFilter new_window_filter;  // empty: no new windows
};

struct WindowInfo {
  std::string label;
  std::string title;
  bool focused = false;
  bool maximized = false;
  PhysicalSize inner_size;
  double scale = 1;
};

struct ViewInfo {
  std::string label;
  std::string window;
  std::string url;
  bool visible = true;
  bool crashed = false;  // the page's process ended unexpectedly and nothing reloaded it
};

using support::Header;
using support::Headers;

struct SchemeRequest {
  std::string method;
  std::string url;
  Headers headers;
  support::Pieces body;
};

// A response body handed over piece by piece while it is still being produced. The desktop
// asks for one piece at a time, as fast as the page takes them.
class BodySource {
 public:
  // Dropping the source tells its producer that the rest of the body is not wanted.
  virtual ~BodySource() = default;
  // Asks for the next piece. `ready` is called exactly once, from any thread, possibly inside
  // this call: with bytes, with an empty text once the body is complete, or with an error when
  // it broke off, which the page sees as a failed load although its status has arrived.
  virtual void next(std::function<void(Result<std::string>)> ready) = 0;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body comes from here, and `body` is not used.
  std::shared_ptr<BodySource> body_stream{};
};

// Called exactly once, from any thread.
using Responder = std::function<void(SchemeResponse)>;
using SchemeHandler =
    std::function<void(const std::string& view_label, SchemeRequest request, Responder respond)>;

// Settles the page's promise: a JSON value resolves it, an error text rejects it. Called once,
// from any thread.
using Reply = std::function<void(Result<Json>)>;
using CommandHandler = std::function<void(const std::string& command, Json args,
                                          const std::string& view_label, Reply reply)>;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

enum class PanelKind { kOpen, kSave };

struct PanelRequest {
  PanelKind kind = PanelKind::kOpen;
  std::string title;
  std::string default_path;  // a name, a folder, or a folder and a name
  bool directory = false;    // choose folders instead of files
  bool files_and_folders = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// The chosen paths, or nothing when the user cancelled.
using PanelChoice = std::optional<std::vector<std::string>>;
// A choice, or the platform's error text when the panel itself failed.
using PanelAnswer = Result<PanelChoice>;

struct Asset {
  std::string mime_type;
  std::string body;
};
using AssetLoader = std::function<std::optional<Asset>(const std::string& path)>;

// Standard menu actions the toolkit performs itself.
enum class MenuRole {
  kNone,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kCloseWindow,
  kQuit,
  kAbout
};

struct MenuItem {
  enum class Kind { kPlain, kCheck, kSeparator, kStandard };
  Kind kind = Kind::kPlain;
  std::string id;  // reported on click; empty for standard items and separators
  std::string text;
  std::string accelerator;  // "CmdOrCtrl+Shift+E" form; empty for none
  MenuRole role = MenuRole::kNone;
  bool enabled = true;
  bool checked = false;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Submenu> menus;
};

using MenuBarId = int;

struct Events {
  // Returns true to keep the window open.
  std::function<bool(const std::string& window)> close_requested;
  std::function<void(const std::string& window)> destroyed;
  std::function<void(const std::string& window, bool focused)> focus_changed;
  std::function<void(const std::string& item_id)> menu_clicked;
  // The process behind the view's page ended unexpectedly: the page is gone.
  std::function<void(const std::string& view)> page_crashed;
  // A later start handed these absolute paths over to this running instance to open.
  std::function<void(const std::vector<std::string>& paths)> open_requested;
  std::function<void()> exiting;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Set-up, before run().
  virtual void register_scheme(const std::string& name, SchemeHandler handler) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_assets(AssetLoader loader) = 0;
  virtual void set_events(Events events) = 0;
  // Remembers every window's size, position and maximized state in this file and restores
  // them for a window created again with the same label.
  virtual void enable_window_state(const std::string& file) = 0;

  // Opens the first windows, calls setup on the main thread, then runs the event loop until
  // the last window is gone or quit() is called. Returns the exit status.
  virtual int run(std::vector<WindowSpec> first_windows, std::function<Status()> setup) = 0;
  virtual void quit() = 0;

  // Windows, in creation order.
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual std::vector<WindowInfo> windows() = 0;
  virtual Result<WindowInfo> window(const std::string& label) = 0;
  virtual Status set_title(const std::string& window, const std::string& title) = 0;
  virtual Status maximize(const std::string& window) = 0;
  virtual Status focus_window(const std::string& window) = 0;
  virtual Status close_window(const std::string& window) = 0;  // asks; may be held back
  virtual Status destroy_window(const std::string& window) = 0;

  // Views. A window's own view carries the window's label.
  virtual Status add_view(const std::string& window, const ViewSpec& spec) = 0;
  virtual std::vector<ViewInfo> views(const std::string& window) = 0;
  virtual Result<ViewInfo> view(const std::string& label) = 0;
  virtual Status show_view(const std::string& view) = 0;
  virtual Status hide_view(const std::string& view) = 0;
  virtual Status focus_view(const std::string& view) = 0;
  virtual Status close_view(const std::string& view) = 0;
  // Loads the view's page again; how a crashed page comes back.
  virtual Status reload_view(const std::string& view) = 0;
  virtual Status run_script(const std::string& view, const std::string& script) = 0;
  // Runs a script and hands back its JSON result, awaiting a returned promise.
  virtual void evaluate(const std::string& view, const std::string& script,
                        std::function<void(Result<Json>)> done) = 0;

  // Panels and dialogs. A panel's answer arrives on the main thread.
  virtual void show_panel(const PanelRequest& request, std::function<void(PanelAnswer)> done) = 0;
  virtual void message_dialog(const std::string& title, const std::string& message) = 0;

  // Menus. A standard item is performed by the toolkit according to its role.
  virtual Result<MenuBarId> build_menu_bar(const MenuBar& bar) = 0;
  virtual Status set_menu_item(MenuBarId bar, const std::string& id, bool enabled,
                               bool checked) = 0;
  virtual Status install_menu_bar(MenuBarId bar) = 0;
  virtual std::optional<MenuBarId> installed_menu_bar() = 0;

  // Runs fn on the main thread and waits for it; fails once the loop is ending.
  virtual Status run_on_main(std::function<void()> fn) = 0;
  virtual bool on_main_thread() = 0;

  // Where bundled resources and per-user configuration live.
  virtual Result<std::string> resource_dir() = 0;
  virtual Result<std::string> config_dir(const std::string& identifier) = 0;
};

// Blocks a worker until the panel is answered. Never call it on the main thread.
PanelAnswer wait_for_panel(Shell& shell, const PanelRequest& request);

// Waits for every piece of the body and hands it back whole, or the error it broke off with.
// Never call it on the main thread.
Result<std::string> read_whole(BodySource& source);

// The first chosen path; nothing when the user cancelled or chose nothing.
Result<std::optional<std::string>> first_choice(const PanelAnswer& answer);

}  // namespace kavlo::platform

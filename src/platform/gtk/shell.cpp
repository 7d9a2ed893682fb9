/*
 * Builds the GTK shell, runs its main loop and puts the shell's operations onto the main thread.
 * open_shell checks the display, sets the program's identity, builds the state and, if asked to,
 * claims the single instance; run then drives the loop, whose first activation opens the windows
 * and calls the setup function. The member functions mostly wrap a namespace function of the same
 * name in main.call, through on_main or on_main_status for an immediate result and start_on_main
 * for a later answer. Their lambdas capture arguments by reference, so they depend on main.call
 * not returning before the function has run or been given up.
 */
#include <cstdio>
#include <utility>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/panels.hpp"
#include "platform/gtk/paths.hpp"
#include "platform/gtk/schemes.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/gtk/state.hpp"
#include "platform/gtk/views.hpp"
#include "platform/gtk/windows.hpp"

namespace kavlo::platform::gtk {

namespace {

// Must not be zero: run takes a zero Start::status to mean that nothing failed.
constexpr int kSetupFailed = 1;

// Turns an error text into the answer type of evaluate and call_function, for when start_on_main
// cannot reach the loop.
Result<Json> failed_with(const std::string& why) { return support::fail(why); }

// What run shares with the two signal handlers. It lives on run's stack and the handlers get its
// bare address, so they must be disconnected before run returns.
struct Start {
  ShellState* state = nullptr;
  std::vector<WindowSpec> windows;
  std::function<Status()> setup;
  int status = 0;
  // Tells the first activation, which opens the windows, from the later ones, which just bring a
  // window forward.
  bool started = false;
};

// Quitting only asks the loop to end, so callers return right after this. The status is kept in
// start because g_application_run knows nothing of the failure.
void stop_with(Start& start, const std::string& error) {
  std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
  start.status = kSetupFailed;
  g_application_quit(G_APPLICATION(start.state->app.get()));
}

// The loop has started: open the first windows, then let the program finish setting up. Later
// activations come from starts that handed over to this instance.
void on_activate(GApplication*, gpointer data) {
  auto& start = *static_cast<Start*>(data);
  // The flag flips before any window is made, so an activation that arrives while setup is still
  // running cannot open the first windows twice.
  if (std::exchange(start.started, true)) return present_recent_window(*start.state);
  guarded_callback([&] {
    // Set once, before any window exists: GTK 3 windows ignore a later change of the model.
    gtk_application_set_menubar(start.state->app.get(), G_MENU_MODEL(start.state->root_menu.get()));
    // Windows open in the order given, and the first failure ends the start: if the second of
    // three fails, the third is not tried and setup does not run. The first window stays until run
    // destroys it.
    for (const auto& spec : start.windows) {
      if (auto created = create_window(*start.state, spec); !created) {
        return stop_with(start, created.error());
      }
    }
    Status ready = start.setup ? start.setup() : Status{};
    if (!ready) stop_with(start, ready.error());
  });
}

// Files arrive from a later start that handed over ("Open With" in a file manager). This
// instance's own start never names files to GApplication, so the windows already exist.
void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto& start = *static_cast<Start*>(data);
  ShellState& state = *start.state;
  guarded_callback([&] {
    std::vector<std::string> paths;
    // The GFile array belongs to GApplication; only the path strings are ours to free. Order is
    // kept and remote files drop out, so three files of which one is remote give two paths in a
    // single event.
    for (gint i = 0; i < count; ++i) {
      // A remote location has no local path and cannot be a project.
      if (OwnedString path{g_file_get_path(files[i])}) paths.emplace_back(path.get());
    }
    // Covers an event before the first activation, one after the loop has ended, and one that held
    // nothing but remote files.
    if (!start.started || !state.deliver_events || paths.empty()) return;
    if (state.events.open_requested) state.events.open_requested(paths);
  });
}

// The window class is the identifier, which the desktop entry names as its StartupWMClass, so
// the desktop shows kavlo's windows under its entry. The icon comes from the theme once
// installed, else from the resources.
void set_identity(const Options& options) {
  // Must come before the first window, since a window takes its class when it is realized. The
  // class is set as well as the program name because GDK would otherwise derive it from that name
  // with a capital first letter, which would no longer equal the identifier.
  g_set_prgname(options.identifier.c_str());
  gdk_set_program_class(options.identifier.c_str());
  gtk_window_set_default_icon_name(options.identifier.c_str());
  auto resources = resource_dir(options.resource_folder);
  // Neither a missing resource folder nor an unset icon file is an error; the themed icon name set
  // above simply stays.
  if (!resources || options.icon_file.empty()) return;
  const std::string icon = *resources + "/" + options.icon_file;
  if (g_file_test(icon.c_str(), G_FILE_TEST_IS_REGULAR)) {
    // The load error is dropped on purpose of the null argument: an unreadable image leaves the
    // icon name in force and does not stop the start.
    gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
  }
}

}  // namespace

GtkShell::GtkShell(Options options) : m_state(std::make_unique<ShellState>(std::move(options))) {}

Result<std::unique_ptr<Shell>> open_shell(Options options) {
  // Tried here because the ShellState constructor calls gtk_init, which ends the process when no
  // display opens; this way the caller gets an error to report.
  if (!gtk_init_check(nullptr, nullptr)) {
    // A display named on the command line comes first, then the environment; with neither, the
    // message ends after the colon.
    const char* display = gdk_get_display_arg_name();
    if (!display) display = g_getenv("DISPLAY");
    return support::fail(std::string("cannot open display: ") + (display ? display : ""));
  }
  set_identity(options);
  auto shell = std::make_unique<GtkShell>(std::move(options));
  // The claim needs the GApplication that the state owns, so the shell is built first and
  // destroyed again if this start is not the primary.
  if (shell->m_state->options.single_instance) {
    auto claimed = claim_primary(*shell->m_state);
    if (!claimed) return claimed.failure();
    // Success with a null pointer: another instance has taken over. Callers must test the pointer
    // as well as the Result before using the shell.
    if (*claimed == Instance::kHandedOver) return std::unique_ptr<Shell>();
  }
  return std::unique_ptr<Shell>(std::move(shell));
}

// The teardown functions run in the order they were added, while the state still exists. After a
// normal run its windows are already gone. The loop may be closed several times, by run, here and
// by ~ShellState, so closing has to bear repetition.
GtkShell::~GtkShell() {
  m_state->main.close();  // whatever still waits for the loop must not wait for ever
  for (auto& fn : m_state->teardown) guarded_callback(fn);
  m_state.reset();
}

// Runs fn on the main thread and brings its result back. The optional stays empty until fn has
// run, so it is read only after the call reports success; a failed call returns its own error
// instead.
template <typename T>
Result<T> GtkShell::on_main(std::function<Result<T>()> fn) {
  std::optional<Result<T>> out;
  Status ran = m_state->main.call([&] { out.emplace(fn()); });
  if (!ran) return ran.failure();
  return std::move(*out);
}

// Merges two kinds of failure: the main thread could not be reached, or fn ran and reported an
// error. The caller sees one Status and cannot tell which it was.
Status GtkShell::on_main_status(std::function<Status()> fn) {
  Status out;
  Status ran = m_state->main.call([&] { out = fn(); });
  if (!ran) return ran;
  return out;
}

// Like the other void setters, this discards the call's status, so a handler that cannot reach the
// main thread is silently not registered. The gtk:: prefix matters in these wrappers: without it
// the member function would hide the namespace function of the same name.
void GtkShell::register_scheme(const std::string& name, SchemeHandler handler) {
  (void)m_state->main.call([&] { gtk::register_scheme(*m_state, name, std::move(handler)); });
}

void GtkShell::set_command_handler(CommandHandler handler) {
  (void)m_state->main.call([&] { m_state->commands = std::move(handler); });
}

void GtkShell::set_assets(AssetLoader loader) {
  (void)m_state->main.call([&] { m_state->assets = std::move(loader); });
}

void GtkShell::set_events(Events events) {
  (void)m_state->main.call([&] { m_state->events = std::move(events); });
}

// Replaces any store set earlier, as emplace destroys the old one first.
void GtkShell::enable_window_state(const std::string& file) {
  (void)m_state->main.call([&] { m_state->window_state.emplace(file); });
}

int GtkShell::run(std::vector<WindowSpec> first_windows, std::function<Status()> setup) {
  ShellState& state = *m_state;
  if (!state.main.is_current()) {
    std::fprintf(stderr, "Failed to setup app: the loop must run on the main thread\n");
    return kSetupFailed;
  }
  Start start{&state, std::move(first_windows), std::move(setup)};
  GApplication* app = G_APPLICATION(state.app.get());
  const gulong handler = g_signal_connect(app, "activate", G_CALLBACK(on_activate), &start);
  const gulong open_handler = g_signal_connect(app, "open", G_CALLBACK(on_open), &start);
  // No arguments are passed, so GApplication emits "activate" for this start rather than "open".
  const int status = g_application_run(app, 0, nullptr);
  g_signal_handler_disconnect(app, open_handler);
  g_signal_handler_disconnect(app, handler);
  // From here no loop is left to serve other threads, so their calls must be let go before the
  // teardown below.
  state.main.close();
  // The exiting event goes out while panels and windows still exist, and before deliver_events
  // turns false for everything after it.
  if (state.deliver_events && state.events.exiting) guarded_callback(state.events.exiting);
  state.deliver_events = false;
  close_all_panels(state);
  destroy_all_windows(state);
  // A setup failure wins over the loop's own status: stop_with quits the loop in the ordinary way,
  // so status can be 0 while start.status is 1, and run returns 1.
  return start.status != 0 ? start.status : status;
}

void GtkShell::quit() {
  (void)m_state->main.call([&] { g_application_quit(G_APPLICATION(m_state->app.get())); });
}

Status GtkShell::create_window(const WindowSpec& spec) {
  return on_main_status([&] { return gtk::create_window(*m_state, spec); });
}

// The infos are copied on the main thread, in creation order, and may be out of date once the
// caller reads them. An empty list can also mean that the main thread was not reached.
std::vector<WindowInfo> GtkShell::windows() {
  auto out = on_main<std::vector<WindowInfo>>([&]() -> Result<std::vector<WindowInfo>> {
    std::vector<WindowInfo> infos;
    for (const auto& window : m_state->windows) infos.push_back(window_info(*window));
    return infos;
  });
  return out ? std::move(*out) : std::vector<WindowInfo>{};
}

Result<WindowInfo> GtkShell::window(const std::string& label) {
  return on_main<WindowInfo>([&]() -> Result<WindowInfo> {
    Window* window = find_window(*m_state, label);
    if (!window) return support::fail(no_window(label));
    return window_info(*window);
  });
}

Status GtkShell::set_title(const std::string& window, const std::string& title) {
  return on_main_status([&] { return gtk::set_title(*m_state, window, title); });
}

Status GtkShell::maximize(const std::string& window) {
  return on_main_status([&] { return gtk::maximize(*m_state, window); });
}

Status GtkShell::focus_window(const std::string& window) {
  return on_main_status([&] { return gtk::focus_window(*m_state, window); });
}

Status GtkShell::close_window(const std::string& window) {
  return on_main_status([&] { return gtk::close_window(*m_state, window); });
}

Status GtkShell::destroy_window(const std::string& window) {
  return on_main_status([&] { return gtk::destroy_window(*m_state, window); });
}

Status GtkShell::add_view(const std::string& window, const ViewSpec& spec) {
  return on_main_status([&] { return gtk::add_view(*m_state, window, spec); });
}

// An unknown window gives an empty list, not an error, just as a failed call does.
std::vector<ViewInfo> GtkShell::views(const std::string& window) {
  auto out = on_main<std::vector<ViewInfo>>([&]() -> Result<std::vector<ViewInfo>> {
    std::vector<ViewInfo> infos;
    if (Window* found = find_window(*m_state, window)) {
      for (const auto& view : found->views) infos.push_back(view_info(*view));
    }
    return infos;
  });
  return out ? std::move(*out) : std::vector<ViewInfo>{};
}

// Searches the views of all windows and takes the first match, so a label used in two windows
// finds only the view in the older one.
Result<ViewInfo> GtkShell::view(const std::string& label) {
  return on_main<ViewInfo>([&]() -> Result<ViewInfo> {
    View* view = find_view(*m_state, label);
    if (!view) return support::fail(no_view(label));
    return view_info(*view);
  });
}

Status GtkShell::show_view(const std::string& view) {
  return on_main_status([&] { return set_view_visible(*m_state, view, true); });
}

Status GtkShell::hide_view(const std::string& view) {
  return on_main_status([&] { return set_view_visible(*m_state, view, false); });
}

Status GtkShell::focus_view(const std::string& view) {
  return on_main_status([&] { return gtk::focus_view(*m_state, view); });
}

Status GtkShell::close_view(const std::string& view) {
  return on_main_status([&] { return gtk::close_view(*m_state, view); });
}

Status GtkShell::reload_view(const std::string& view) {
  return on_main_status([&] { return gtk::reload_view(*m_state, view); });
}

Status GtkShell::run_script(const std::string& view, const std::string& script) {
  return on_main_status([&] { return gtk::run_script(*m_state, view, script); });
}

// Starts work on the main thread whose answer comes later through done. T has to be named by the
// callers, as it cannot be deduced from a lambda passed for a std::function.
template <typename T>
void GtkShell::start_on_main(std::function<void(T)> done,
                             std::function<T(const std::string&)> unreachable,
                             std::function<void(std::function<void(T)>)> start) {
  // Shared, so that `done` is still there to answer when the loop never runs the start.
  auto shared = std::make_shared<std::function<void(T)>>(std::move(done));
  // The reply holds its own share of done and may outlive this function. Whatever start itself
  // captured by reference is valid only during the call, so the started operation must copy what
  // it needs later.
  Status posted =
      m_state->main.call([&] { start([shared](T answer) { (*shared)(std::move(answer)); }); });
  // This answer is given on the calling thread, before start_on_main returns, so done must cope
  // with being called at once.
  if (!posted) (*shared)(unreachable(posted.error()));
}

void GtkShell::evaluate(const std::string& view, const std::string& script,
                        std::function<void(Result<Json>)> done) {
  start_on_main<Result<Json>>(std::move(done), failed_with, [&](auto reply) {
    gtk::evaluate(*m_state, view, script, std::move(reply));
  });
}

void GtkShell::call_function(const std::string& view, const std::string& body,
                             std::function<void(Result<Json>)> done) {
  start_on_main<Result<Json>>(std::move(done), failed_with, [&](auto reply) {
    gtk::call_function(*m_state, view, body, std::move(reply));
  });
}

void GtkShell::show_panel(const PanelRequest& request, std::function<void(PanelAnswer)> done) {
  // A panel that cannot be shown is a cancelled one.
  start_on_main<PanelAnswer>(
      std::move(done), [](const std::string&) -> PanelAnswer { return PanelChoice(); },
      [&](auto reply) { gtk::show_panel(*m_state, request, std::move(reply)); });
}

void GtkShell::message_dialog(const std::string& title, const std::string& message) {
  (void)m_state->main.call([&] { show_message_dialog(*m_state, title, message); });
}

Result<MenuBarId> GtkShell::build_menu_bar(const MenuBar& bar) {
  return on_main<MenuBarId>([&] { return gtk::build_menu_bar(*m_state, bar); });
}

Status GtkShell::set_menu_item(MenuBarId bar, const std::string& id, bool enabled, bool checked) {
  return on_main_status([&] { return gtk::set_menu_item(*m_state, bar, id, enabled, checked); });
}

Status GtkShell::install_menu_bar(MenuBarId bar) {
  return on_main_status([&] { return gtk::install_menu_bar(*m_state, bar); });
}

// The Result tells whether the main thread was reached, the optional inside it whether a bar is
// installed; both negatives come back as nullopt.
std::optional<MenuBarId> GtkShell::installed_menu_bar() {
  auto out = on_main<std::optional<MenuBarId>>(
      [&]() -> Result<std::optional<MenuBarId>> { return m_state->installed_bar; });
  return out ? *out : std::nullopt;
}

Status GtkShell::run_on_main(std::function<void()> fn) { return m_state->main.call(std::move(fn)); }

bool GtkShell::on_main_thread() { return m_state->main.is_current(); }

// Answers on the calling thread without a hop, which holds only as long as the resource folder
// option stays unchanged after construction.
Result<std::string> GtkShell::resource_dir() {
  return gtk::resource_dir(m_state->options.resource_folder);
}

Result<std::string> GtkShell::config_dir(const std::string& identifier) {
  return gtk::config_dir(identifier);
}

void GtkShell::set_panel_interceptor(PanelInterceptor interceptor) {
  (void)m_state->main.call([&] { m_state->panel_interceptor = std::move(interceptor); });
}

Status GtkShell::activate_menu_item(const std::string& id) {
  return on_main_status([&] { return gtk::activate_menu_item(*m_state, id); });
}

Result<std::vector<MenuItemState>> GtkShell::installed_menu_items() {
  return on_main<std::vector<MenuItemState>>([&] { return gtk::installed_menu_items(*m_state); });
}

// These functions run in the destructor, not when run returns.
void GtkShell::on_teardown(std::function<void()> fn) {
  (void)m_state->main.call([&] { m_state->teardown.push_back(std::move(fn)); });
}

}  // namespace kavlo::platform::gtk

/*
 * Accepts connections on a local socket, reads newline-ended JSON requests and turns them into
 * calls on the GTK shell. The free function start opens the listening socket and a wake pipe and
 * hands both to a ControlServer. One thread accepts, and each connection gets its own thread
 * running serve, answer and handle in turn. Panel requests come the other way, through an
 * interceptor that draws on answers queued beforehand. The threads share their state under one
 * mutex, and stop has to run before the server is destroyed, since it joins them.
 */
#include "platform/test_control/test_control.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/panels.hpp"
#include "support/fd.hpp"
#include "support/json.hpp"
#include "support/oneshot.hpp"

namespace kavlo::platform::test_control {

namespace {

using gtk::GtkShell;
using support::UniqueFd;

// Long enough for any page script a test runs; it only keeps a hung script from hanging the
// driver's connection forever.
constexpr std::chrono::seconds kEvalLimit{60};
constexpr mode_t kOwnerOnly = 0600;
constexpr int kBacklog = 4;

Json error_answer(const std::string& text) { return Json{{"error", text}}; }

Json ok_or_error(const Status& status) {
  return status ? Json{{"ok", true}} : error_answer(status.error());
}

class ControlServer : public std::enable_shared_from_this<ControlServer> {
 public:
  ControlServer(GtkShell& shell, std::string path, UniqueFd listener, UniqueFd wake_read,
                UniqueFd wake_write)
      : m_shell(shell),
        m_path(std::move(path)),
        m_listener(std::move(listener)),
        m_wake_read(std::move(wake_read)),
        m_wake_write(std::move(wake_write)) {}

  // Separate from the constructor because shared_from_this needs an object that a shared_ptr
  // already owns.
  void start() {
    m_shell.set_panel_interceptor(
        [self = shared_from_this()](const PanelRequest& request,
                                    std::function<void(PanelAnswer)>& done) {
          return self->intercept(request, done);
        });
    // The raw pointer is enough here, as stop joins this thread while the teardown callback still
    // holds the server.
    m_acceptor = std::thread([this] { accept_loop(); });
  }

  void stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      // Shutting a socket down makes a read blocked in serve return, so its thread can end.
      // Closing stays with serve, which owns the descriptor.
      for (int fd : m_connection_fds) ::shutdown(fd, SHUT_RDWR);
      // A script whose loop has ended never answers; its waiter is let go.
      for (const auto& waiting : m_evaluations) waiting->close();
    }
    // The byte is not read back; its arrival alone ends the poll in accept_loop.
    char wake = 1;
    (void)!::write(m_wake_write.get(), &wake, 1);
    // The acceptor goes first: once it has ended, nothing adds to m_connections and the swap below
    // takes the full list.
    if (m_acceptor.joinable()) m_acceptor.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(m_mutex);
      connections.swap(m_connections);
    }
    // Joined without the mutex, because serve locks it on its way out and would otherwise deadlock
    // with this loop.
    for (auto& connection : connections) connection.join();
    ::unlink(m_path.c_str());
  }

 private:
  // Returns true when a queued answer was passed to `done`, and false with `done` untouched when
  // none was waiting. The request is recorded in both cases.
  bool intercept(const PanelRequest& request, std::function<void(PanelAnswer)>& done) {
    const gtk::StartingPoint start = gtk::starting_point(request.default_path);
    Json filters = Json::array();
    for (const auto& filter : request.filters) {
      filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    std::optional<PanelAnswer> queued;
    {
      std::lock_guard lock(m_mutex);
      m_panels.push_back({{"kind", request.kind == PanelKind::kSave ? "save" : "open"},
                          {"title", request.title},
                          {"name", start.name},
                          {"folder", start.folder},
                          {"filters", std::move(filters)},
                          {"directory", request.directory}});
      if (m_answers.empty()) return false;
      queued = std::move(m_answers.front());
      m_answers.pop_front();
    }
    // Called after the lock is released, so a callback that leads to another panel can enter
    // intercept again.
    done(std::move(*queued));
    return true;
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{m_listener.get(), POLLIN, 0}, {m_wake_read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the listener, so stopping wins when both are ready.
      if (fds[1].revents != 0) return;
      int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(m_mutex);
      // stop has already gone through m_connection_fds by now. A connection added this late would
      // miss its shutdown, and the join in stop could wait on its read indefinitely.
      if (m_stopping) {
        ::close(fd);
        return;
      }
      m_connection_fds.push_back(fd);
      m_connections.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t end;
      // One read may carry several requests or part of one. After `{"op":"state"}\n{"op"` the
      // first is answered and `{"op"` stays in the buffer until more bytes complete the line.
      while ((end = buffer.find('\n')) != std::string::npos) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (!send_line(fd, support::to_json_text(answer(line)) + "\n")) break;
      }
    }
    // Removal and close share one lock, so stop cannot shut down a descriptor number that was
    // closed here and reused elsewhere.
    std::lock_guard lock(m_mutex);
    std::erase(m_connection_fds, fd);
    ::close(fd);
  }

  static bool send_line(int fd, const std::string& line) {
    std::size_t sent = 0;
    while (sent < line.size()) {
      // send may take only part of the line, hence the offset. MSG_NOSIGNAL turns a departed peer
      // into an error return instead of a SIGPIPE that would end the program.
      ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  Json answer(const std::string& line) {
    auto request = support::parse_json(line);
    if (!request) return error_answer(request.error());
    if (!request->is_object() || !request->contains("op") || !(*request)["op"].is_string()) {
      return error_answer("a request is an object with an \"op\"");
    }
    // An exception leaving a connection's thread would terminate the program, so a missing or
    // mistyped field becomes an error line instead.
    try {
      return handle((*request)["op"].get<std::string>(), *request);
    } catch (const std::exception& error) {
      return error_answer(error.what());  // a field of the wrong type
    }
  }

  // Entered without m_mutex: the branches that touch shared state lock it themselves, and it is
  // not recursive.
  Json handle(const std::string& op, const Json& request) {
    if (op == "state") return state();
    if (op == "eval") {
      const auto view = request.at("view").get<std::string>();
      const auto script = request.at("script").get<std::string>();
      return run_in_page(view, [&](auto done) { m_shell.evaluate(view, script, std::move(done)); });
    }
    if (op == "call") {
      const auto view = request.at("view").get<std::string>();
      const auto body = request.at("body").get<std::string>();
      return run_in_page(view,
                         [&](auto done) { m_shell.call_function(view, body, std::move(done)); });
    }
    // A request without "answer" counts as null.
    if (op == "panel") return queue_panel_answer(request.value("answer", Json(nullptr)));
    if (op == "panels") {
      std::lock_guard lock(m_mutex);
      return Json{{"panels", m_panels}};
    }
    if (op == "menu")
      return ok_or_error(m_shell.activate_menu_item(request.at("id").get<std::string>()));
    if (op == "menubar") return menubar();
    if (op == "close")
      return ok_or_error(m_shell.close_window(request.at("window").get<std::string>()));
    if (op == "focus")
      return ok_or_error(m_shell.focus_window(request.at("window").get<std::string>()));
    if (op == "quit") {
      m_shell.quit();
      return Json{{"ok", true}};
    }
    return error_answer("unknown op: " + op);
  }

  Json state() {
    Json windows = Json::array();
    for (const auto& window : m_shell.windows()) {
      Json views = Json::array();
      for (const auto& view : m_shell.views(window.label)) {
        views.push_back({{"label", view.label}, {"url", view.url}, {"visible", view.visible}});
      }
      windows.push_back({{"label", window.label},
                         {"title", window.title},
                         {"focused", window.focused},
                         {"maximized", window.maximized},
                         {"width", window.inner_size.width},
                         {"height", window.inner_size.height},
                         {"views", std::move(views)}});
    }
    return Json{{"windows", std::move(windows)}};
  }

  // Starts a script in the view with `start` and waits for its value.
  template <typename Start>
  Json run_in_page(const std::string& view, Start start) {
    if (auto found = m_shell.view(view); !found) return error_answer(found.error());
    auto result = std::make_shared<support::Oneshot<Result<Json>>>();
    {
      std::lock_guard lock(m_mutex);
      // Tested under the same lock as the insertion. A waiter added after stop had closed the
      // others would hold up its join for as long as kEvalLimit.
      if (m_stopping) return error_answer(gtk::kLoopEnded);
      m_evaluations.insert(result);
    }
    // The callback shares ownership of the result, so a value arriving after the time limit still
    // lands in a live object.
    start([result](Result<Json> value) { result->send(std::move(value)); });
    auto value = result->wait_for(kEvalLimit);
    {
      std::lock_guard lock(m_mutex);
      m_evaluations.erase(result);
    }
    // The outer layer tells whether an outcome arrived at all, the inner one whether the script
    // gave a value or an error.
    if (!value) return error_answer("the script did not finish");
    if (!*value) return Json{{"rejected", value->error()}};
    return Json{{"value", std::move(**value)}};
  }

  Json queue_panel_answer(const Json& answer) {
    // Left as constructed for null, which is still queued and uses up one panel. A single path
    // becomes a list of one.
    PanelChoice queued;
    if (answer.is_string()) {
      queued = std::vector{answer.get<std::string>()};
    } else if (answer.is_array()) {
      queued = answer.get<std::vector<std::string>>();
    } else if (!answer.is_null()) {
      return error_answer("a panel answer is a path, a list of paths or null");
    }
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(queued));
    return Json{{"ok", true}};
  }

  Json menubar() {
    auto items = m_shell.installed_menu_items();
    if (!items) return error_answer(items.error());
    Json screen = nullptr;
    Json listed = Json::array();
    for (const auto& item : *items) {
      // Taken from the first item only: an id such as "main:save" gives "main", and an id without
      // a colon gives the whole id. With no items it stays null.
      if (screen.is_null()) screen = item.id.substr(0, item.id.find(':'));
      listed.push_back({{"id", item.id},
                        {"text", item.text},
                        {"enabled", item.enabled},
                        {"checked", item.checked ? Json(*item.checked) : Json(nullptr)}});
    }
    return Json{{"screen", screen}, {"items", std::move(listed)}};
  }

  GtkShell& m_shell;
  std::string m_path;
  UniqueFd m_listener;
  UniqueFd m_wake_read;
  UniqueFd m_wake_write;
  std::thread m_acceptor;

  // Guards the fields below it.
  std::mutex m_mutex;
  bool m_stopping = false;
  std::vector<std::thread> m_connections;
  // Descriptors still open in serve, which removes each one as it closes it.
  std::vector<int> m_connection_fds;
  std::set<std::shared_ptr<support::Oneshot<Result<Json>>>> m_evaluations;
  // Answers are used up in the order they were queued, one per panel.
  std::deque<PanelAnswer> m_answers;
  std::vector<Json> m_panels;
};

// Removes whatever file is at the path first, since bind fails on an existing name.
Result<UniqueFd> listen_on(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too: with Linux's 108-byte sun_path the longest accepted path
  // has 107 bytes.
  if (path.size() >= sizeof address.sun_path) return support::fail("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return support::fail(support::os_error_text(errno));
  ::unlink(path.c_str());
  // The mode is set before listen, and until then connections are refused, so no client gets in
  // under the default permissions.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), kOwnerOnly) != 0 || ::listen(fd.get(), kBacklog) != 0) {
    return support::fail(support::os_error_text(errno));
  }
  return fd;
}

}  // namespace

void start(GtkShell& shell, const std::string& socket_path) {
  auto listener = listen_on(socket_path);
  auto wake = support::make_pipe();
  // Either failure only prints a message and returns, leaving the shell without interceptor or
  // teardown callback.
  if (!listener || !wake) {
    std::fprintf(stderr, "test control: %s\n",
                 (!listener ? listener.error() : wake.error()).c_str());
    return;
  }
  auto server = std::make_shared<ControlServer>(shell, socket_path, std::move(*listener),
                                                std::move(wake->first), std::move(wake->second));
  server->start();
  shell.on_teardown([server] { server->stop(); });
}

}  // namespace kavlo::platform::test_control

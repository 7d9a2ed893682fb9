#pragma once

// A websocket client on libsoup for the cable, as the editor page opens it. Each client runs
// its own main context, iterated only while a test waits on it.

#include <libsoup/soup.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace cloud_dev {

class CableClient {
 public:
  // Connects to `url` (ws://…/cable?ticket=…). Afterwards either connected() holds, or
  // refusal_status() gives the HTTP status that refused the upgrade.
  explicit CableClient(const std::string& url) : m_context(g_main_context_new()) {
    Scope scope(m_context);
    m_session = soup_session_new();
    m_message = soup_message_new("GET", url.c_str());
    soup_session_websocket_connect_async(m_session, m_message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         nullptr, on_connected, this);
    wait([this] { return m_done; }, std::chrono::seconds(30));
  }
  ~CableClient() {
    close();
    g_main_context_unref(m_context);
  }
  CableClient(const CableClient&) = delete;
  CableClient& operator=(const CableClient&) = delete;

  bool connected() const { return m_socket != nullptr; }
  unsigned refusal_status() const { return soup_message_get_status(m_message); }

  // The next text message, waiting up to `timeout` for it.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    Scope scope(m_context);
    wait([this] { return !m_messages.empty(); }, timeout);
    if (m_messages.empty()) return std::nullopt;
    std::string text = m_messages.front();
    m_messages.pop_front();
    return text;
  }

 private:
  void close() {
    Scope scope(m_context);
    if (m_socket) {
      if (soup_websocket_connection_get_state(m_socket) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(m_socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        wait(
            [this] {
              return soup_websocket_connection_get_state(m_socket) == SOUP_WEBSOCKET_STATE_CLOSED;
            },
            std::chrono::seconds(5));
      }
      g_signal_handlers_disconnect_by_data(m_socket, this);
      g_object_unref(m_socket);
    }
    g_object_unref(m_message);
    g_object_unref(m_session);
    while (g_main_context_iteration(m_context, FALSE)) {
    }
  }

  // The client's context as the thread's default while libsoup works in it.
  struct Scope {
    explicit Scope(GMainContext* context) : m_context(context) {
      g_main_context_push_thread_default(context);
    }
    ~Scope() {
      if (m_context) g_main_context_pop_thread_default(std::exchange(m_context, nullptr));
    }
    GMainContext* m_context;
  };

  template <typename Ready>
  void wait(Ready ready, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(m_context, FALSE)) g_usleep(5'000);
    }
  }

  static void on_connected(GObject* session, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<CableClient*>(data);
    GError* error = nullptr;
    self->m_socket = soup_session_websocket_connect_finish(SOUP_SESSION(session), result, &error);
    g_clear_error(&error);
    if (self->m_socket) {
      g_signal_connect(self->m_socket, "message", G_CALLBACK(on_message), self);
    }
    self->m_done = true;
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    static_cast<CableClient*>(data)->m_messages.emplace_back(text, size);
  }

  GMainContext* m_context;
  SoupSession* m_session = nullptr;
  SoupMessage* m_message = nullptr;
  SoupWebsocketConnection* m_socket = nullptr;
  bool m_done = false;
  std::deque<std::string> m_messages;
};

}  // namespace cloud_dev

#include "cloud_dev/cable.hpp"

namespace cloud_dev::cable {

namespace {

// Nothing is read from the page; its messages are small and ignored.
constexpr guint64 kMaxIncoming = 64 * 1024;
// Pings find sockets whose peer went away without closing them.
constexpr guint kKeepaliveSeconds = 30;

}  // namespace

Hub::~Hub() {
  for (auto& [socket, uid] : m_sockets) {
    g_signal_handlers_disconnect_by_data(socket, this);
    g_object_unref(socket);
  }
}

void Hub::subscribe(const std::string& uid, SoupWebsocketConnection* socket) {
  soup_websocket_connection_set_max_incoming_payload_size(socket, kMaxIncoming);
  soup_websocket_connection_set_keepalive_interval(socket, kKeepaliveSeconds);
  m_sockets.emplace(SOUP_WEBSOCKET_CONNECTION(g_object_ref(socket)), uid);
  g_signal_connect(socket, "closed", G_CALLBACK(on_closed), this);
}

void Hub::publish(const std::string& uid, const std::string& text) {
  for (auto& [socket, subscribed] : m_sockets) {
    if (subscribed != uid) continue;
    if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_text(socket, text.c_str());
    }
  }
}

void Hub::close_all() {
  for (auto& [socket, uid] : m_sockets) {
    if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
  }
}

void Hub::on_closed(SoupWebsocketConnection* socket, gpointer data) {
  auto* hub = static_cast<Hub*>(data);
  auto found = hub->m_sockets.find(socket);
  if (found == hub->m_sockets.end()) return;
  hub->m_sockets.erase(found);
  g_signal_handlers_disconnect_by_data(socket, hub);
  // The signal is still being emitted on the socket: the last reference goes afterwards.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer object) {
        g_object_unref(object);
        return G_SOURCE_REMOVE;
      },
      socket, nullptr);
}

}  // namespace cloud_dev::cable

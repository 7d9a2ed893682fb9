#pragma once

// The cable: the open websockets, each subscribed to one project, and the messages that every
// socket of a project receives. Main-thread only, like every libsoup object.

#include <libsoup/soup.h>

#include <map>
#include <string>

namespace cloud_dev::cable {

class Hub {
 public:
  Hub() = default;
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;
  ~Hub();

  // Keeps the socket until it closes.
  void subscribe(const std::string& uid, SoupWebsocketConnection* socket);

  // Sends the text to every open socket of the project.
  void publish(const std::string& uid, const std::string& text);

  // Closes every socket, for the end of the service.
  void close_all();

  bool empty() const { return m_sockets.empty(); }

 private:
  static void on_closed(SoupWebsocketConnection* socket, gpointer hub);

  std::map<SoupWebsocketConnection*, std::string> m_sockets;  // each holds a reference
};

}  // namespace cloud_dev::cable

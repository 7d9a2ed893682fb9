#pragma once

// A loopback server that accepts every connection and never answers, as a hung peer does.
// Destroying it closes the connections, which lets any client still waiting go.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.hpp"

namespace support::testing {

class SilentServer {
 public:
  SilentServer() {
    const auto listener = listen_on_loopback();
    m_listener = listener.fd;
    m_port = listener.port;
    m_acceptor = std::thread([this] { accept_loop(); });
  }

  ~SilentServer() { close_all(); }

  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

  int connections() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_open.size());
  }

  // Stops accepting and closes every connection; idempotent.
  void close_all() {
    if (m_stopping.exchange(true)) return;
    m_acceptor.join();
    ::close(m_listener);
    std::lock_guard lock(m_mutex);
    for (int fd : m_open) ::close(fd);
  }

 private:
  void accept_loop() {
    while (!m_stopping) {
      pollfd waiting{m_listener, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(m_mutex);
      m_open.push_back(fd);
    }
  }

  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  std::vector<int> m_open;
  std::thread m_acceptor;
};

}  // namespace support::testing

/*
 * Accepts connections on one thread and serves each on a thread of its own. A serving thread reads
 * a head and the body its Content-Length announces, records the request, calls the handler and
 * sends its bytes unchanged, then waits for the next request on that connection. One mutex guards
 * the records, open descriptors and thread list that these threads share with the test.
 * Destruction shuts the sockets down to wake blocked threads, then joins them.
 */
#pragma once

// A loopback HTTP/1.1 server for client tests that records each request as raw bytes and
// answers with raw bytes, so tests can check exactly what went over the wire and can send
// answers no well-behaved server library would (unknown methods, bodies cut short).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.hpp"
#include "support/ascii.hpp"

namespace support::testing {

struct RawRequest {
  int connection = 0;        // index of the connection it arrived on, from 0
  std::string request_line;  // e.g. "GET /x?y HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // Keeps the order of arrival and any duplicates.
  std::vector<std::string> header_names() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    return names;
  }
};

// The bytes must carry their own status line and framing. With close_after, a body shorter than
// its announced length reaches the client as cut off.
struct RawReply {
  std::string bytes;
  bool close_after = false;
};

// The handler runs on the connection threads, possibly several at once, so state it shares needs
// its own locking. The server's mutex is not held then, so it may call requests().
class RawHttpServer {
 public:
  using Handler = std::function<RawReply(const RawRequest&)>;

  explicit RawHttpServer(Handler handler) : m_handler(std::move(handler)) {
    const auto listener = listen_on_loopback();
    m_listener = listener.fd;
    m_port = listener.port;
    // Started last, when every member the loop uses has been initialised.
    m_acceptor = std::thread([this] { accept_loop(); });
  }

  ~RawHttpServer() {
    // Set before the shutdown, so that the acceptor sees it when accept4() fails and does not
    // retry.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    // Once the acceptor has ended, no connection or thread can be added behind the cleanup below.
    m_acceptor.join();
    ::close(m_listener);
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_mutex);
      // Shut down, not closed: this ends a blocked recv(), and the serving thread still closes its
      // descriptor in finish().
      for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
      // Moved out so that the joins happen without the mutex, which finish() needs; joining under
      // it would deadlock.
      threads = std::move(m_threads);
    }
    for (auto& thread : threads) thread.join();
  }

  int port() const { return m_port; }
  std::string url(const std::string& path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path_and_query;
  }

  // A snapshot. A request is recorded before its handler runs, so a client that has its answer
  // will find it here.
  std::vector<RawRequest> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  // Counts accepted connections, closed ones included; two requests over one kept-alive connection
  // count once.
  int connections() {
    std::lock_guard lock(m_mutex);
    return m_connections;
  }

 private:
  void accept_loop() {
    while (!m_stopping) {
      int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (m_stopping) return;
        continue;
      }
      std::lock_guard lock(m_mutex);
      int index = m_connections++;
      // Listed before its thread starts, because finish() expects to find it.
      m_open.push_back(fd);
      m_threads.emplace_back([this, fd, index] { serve(fd, index); });
    }
  }

  void serve(int fd, int index) {
    // Lives across requests: bytes received beyond the current one are the start of the next.
    std::string buffer;
    while (true) {
      RawRequest request;
      request.connection = index;
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!receive(fd, buffer)) return finish(fd);
      }
      std::string head = buffer.substr(0, head_end);
      buffer.erase(0, head_end + 4);
      std::size_t line_end = head.find("\r\n");
      request.request_line = head.substr(0, line_end);
      std::size_t content_length = 0;
      // line_end is where the previous line stopped. For "GET / HTTP/1.1\r\nHost: a" it is 14, so
      // the header starts at 16; no further break is found, substr() takes the rest and the loop
      // ends.
      while (line_end != std::string::npos) {
        std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string line = head.substr(start, line_end - start);
        std::size_t colon = line.find(':');
        const std::string name = support::ascii_lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // The one body framing understood here; without this header the body is empty.
        if (name == "content-length") content_length = std::stoul(value);
        request.headers.emplace_back(name, value);
      }
      while (buffer.size() < content_length) {
        if (!receive(fd, buffer)) return finish(fd);
      }
      request.body = buffer.substr(0, content_length);
      buffer.erase(0, content_length);
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
      }
      RawReply reply = m_handler(request);
      std::string_view out = reply.bytes;
      while (!out.empty()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n <= 0) return finish(fd);
        out.remove_prefix(static_cast<std::size_t>(n));
      }
      if (reply.close_after) return finish(fd);
    }
  }

  // False on an orderly close and on an error alike.
  static bool receive(int fd, std::string& buffer) {
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  void finish(int fd) {
    std::lock_guard lock(m_mutex);
    // Removed and closed under one lock: a closed number can be reused at once, and the destructor
    // must not shut down a stale entry.
    m_open.erase(std::find(m_open.begin(), m_open.end(), fd));
    ::close(fd);
  }

  Handler m_handler;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping = false;
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::vector<RawRequest> m_requests;
  std::vector<int> m_open;
  // Finished threads stay here until the destructor joins them.
  std::vector<std::thread> m_threads;
  int m_connections = 0;
};

// "HTTP/1.1 <status>" with the given header lines, a content-length and the body.
inline std::string raw_response(int status, const std::vector<std::string>& header_lines,
                                const std::string& body) {
  // Header lines come without their line break. The length is taken from the body, so "hello"
  // gives 5 and an empty body 0.
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& line : header_lines) text += line + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

}  // namespace support::testing

#pragma once

// A loopback HTTP server standing in for a local runtime: it records every request that
// reaches it and answers as the test says.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ascii.hpp"

namespace support::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  httplib::Headers headers;
  std::string body;

  // Header names as received, in lower case, without the server's own connection details.
  std::multiset<std::string> header_names() const {
    std::multiset<std::string> names;
    for (const auto& [name, value] : headers) {
      if (name.starts_with("LOCAL_") || name.starts_with("REMOTE_")) continue;
      names.insert(support::ascii_lower(name));
    }
    return names;
  }
};

class RuntimeServer {
 public:
  using Reply = std::function<void(const httplib::Request&, httplib::Response&)>;

  RuntimeServer() {
    // Unknown methods never reach a route (the server answers 400 itself), but every request
    // reaches the logger, so requests are recorded there.
    m_server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard lock(m_mutex);
      m_seen.push_back({request.method, request.target, request.headers, request.body});
    });
    auto route = [this](const httplib::Request& request, httplib::Response& response) {
      Reply reply;
      {
        std::lock_guard lock(m_mutex);
        reply = m_reply;
      }
      reply(request, response);
    };
    m_server.Get(".*", route);
    m_server.Post(".*", route);
    m_server.Put(".*", route);
    m_server.Patch(".*", route);
    m_server.Delete(".*", route);
    m_server.Options(".*", route);
    // One request per connection, so stopping never waits for an idle keep-alive connection.
    m_server.set_keep_alive_max_count(1);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() does nothing until the loop runs, so the destructor must not come before it.
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~RuntimeServer() {
    m_server.stop();
    m_thread.join();
  }

  // The address as a runtime announces it.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

  void answer(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
  }

  // The requests recorded so far; a request is recorded just after it has been answered.
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }

  // Waits a few seconds for `count` requests to be recorded, then tells how many there are.
  std::size_t count_after(std::size_t count) {
    if (count > 0) (void)wait_for(count - 1);
    return seen().size();
  }

  // The request recorded as number `index` (from 0), waiting a few seconds for it.
  std::optional<SeenRequest> wait_for(std::size_t index) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(m_mutex);
        if (m_seen.size() > index) return m_seen[index];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  Reply m_reply = [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  };
  std::vector<SeenRequest> m_seen;
};

}  // namespace support::testing

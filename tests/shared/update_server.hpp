#pragma once

// An update server on https://127.0.0.1 whose certificate the test CA issues: it serves a
// manifest and named files, each with the status a test chooses, and records what it was
// asked.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavlo {

class UpdateServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location{};  // sent as the Location header when given
    // Instead of the body: one byte every kDripInterval, without end, until the client leaves.
    bool drip = false;
  };

  explicit UpdateServer(const std::string& certificate_dir)
      : m_server((certificate_dir + "/loopback-cert.pem").c_str(),
                 (certificate_dir + "/loopback-key.pem").c_str()) {
    m_server.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(m_mutex);
      m_requests.emplace_back(request.path, request.get_header_value("Accept"));
      auto answer = m_answers.find(request.path);
      if (answer == m_answers.end()) {
        response.status = 404;
        return;
      }
      response.status = answer->second.status;
      if (!answer->second.location.empty()) {
        response.set_header("Location", answer->second.location);
      }
      if (answer->second.drip) {
        response.set_chunked_content_provider(
            "application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
              // Pacing the drip, not waiting for anything.
              std::this_thread::sleep_for(kDripInterval);
              return !m_stopping && sink.is_writable() && sink.write("x", 1);
            });
      } else if (!answer->second.body.empty()) {
        response.set_content(answer->second.body, "application/octet-stream");
      }
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~UpdateServer() {
    m_stopping = true;
    m_server.stop();
    m_thread.join();
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
  }

  void answer(const std::string& path, Answer answer) {
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(answer);
  }

  // Each request's path and Accept header, in order.
  std::vector<std::pair<std::string, std::string>> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  static constexpr std::chrono::milliseconds kDripInterval{100};

  std::atomic<bool> m_stopping{false};
  httplib::SSLServer m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::map<std::string, Answer> m_answers;
  std::vector<std::pair<std::string, std::string>> m_requests;
};

}  // namespace kavlo

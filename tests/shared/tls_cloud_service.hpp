#pragma once

// The cloud service over https, with a certificate from an authority made for the test. It
// honours the paths the shell relies on and records what reached it; the misbehaviours live in
// the plain http service (cloud_service.hpp), since TLS changes nothing about them.

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud_service.hpp"
#include "test_ca.hpp"

namespace kavlo {

class TlsCloudService {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::string authorization;
    std::string body;
  };

  explicit TlsCloudService(const support::testing::TestCa& ca, std::string token)
      : m_identity(ca.issue_loopback()),
        m_server(m_identity.second.get(), m_identity.first.get()),
        m_token(std::move(token)) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    };
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~TlsCloudService() {
    m_server.stop();
    m_thread.join();
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port); }
  int port() const { return m_port; }

  std::vector<Request> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    const std::string authorization = request.get_header_value("Authorization");
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back({request.method, request.target, authorization, request.body});
    }
    if (authorization != "Bearer kavlo_cloud_" + m_token) {
      response.status = 401;
      response.set_content(R"({"error":"unauthorized"})", "application/json");
    } else if (request.path == "/desktop/client/fonts") {
      response.set_content(kProjectList, "application/json");
    } else {
      response.status = 404;
      response.set_content(R"({"error":"not found"})", "application/json");
    }
  }

  std::pair<support::testing::Key, support::testing::Cert> m_identity;
  httplib::SSLServer m_server;
  std::string m_token;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Request> m_requests;
};

}  // namespace kavlo

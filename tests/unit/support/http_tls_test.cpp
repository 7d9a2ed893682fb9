#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "support/http.hpp"

namespace support {
namespace {

const std::string kDataDir = KAVLO_TEST_DATA_DIR;

// An HTTPS server on 127.0.0.1 whose certificate is issued by the test CA in data/.
class LoopbackTlsServer {
 public:
  LoopbackTlsServer()
      : m_server((kDataDir + "/loopback-cert.pem").c_str(),
                 (kDataDir + "/loopback-key.pem").c_str()) {
    m_server.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure", "text/plain");
    });
    // The socket listens from here on, so requests queue until the accept loop runs.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~LoopbackTlsServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

 private:
  httplib::SSLServer m_server;
  int m_port = 0;
  std::thread m_thread;
};

TEST(HttpClientTls, TrustsTheExtraCaBundleOnlyWhenGiven) {
  LoopbackTlsServer server;

  auto plain = HttpClient::create(Proxy::kNone);
  ASSERT_TRUE(plain) << plain.error();
  auto refused = (*plain)->send({.url = server.url()});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

  auto trusting = HttpClient::create(Proxy::kNone, kDataDir + "/test-ca.pem");
  ASSERT_TRUE(trusting) << trusting.error();
  for (int i = 0; i < 2; ++i) {
    auto response = (*trusting)->send({.url = server.url()});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "secure");
  }
}

}  // namespace
}  // namespace support

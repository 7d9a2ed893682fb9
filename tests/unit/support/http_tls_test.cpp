/*
 * Tests certificate trust and redirects of HttpClient against an HTTPS server running on a thread
 * of the test process. The server's certificate comes from a test CA that a client accepts only
 * when it is created with that CA's bundle, so the redirect tests pass the bundle in as well. Each
 * redirecting route leads towards "/", another hop or a given address, and headers set on one kind
 * of answer alone show which response the caller was handed.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "raw_http_server.hpp"
#include "support/http.hpp"

namespace support {
namespace {

const std::string kDataDir = KAVLO_TEST_DATA_DIR;

// An HTTPS server on 127.0.0.1 whose certificate is issued by the test CA in data/. It answers
// "/" itself; /hop/N redirects to /hop/N-1 and /hop/0 to "/"; /to/URL redirects to URL.
class LoopbackTlsServer {
 public:
  LoopbackTlsServer()
      : m_server((kDataDir + "/loopback-cert.pem").c_str(),
                 (kDataDir + "/loopback-key.pem").c_str()) {
    m_server.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Final", "yes");
      response.set_content("secure", "text/plain");
    });
    // /hop/N takes N + 1 redirects to reach "/": /hop/1 goes to /hop/0 and from there to "/".
    m_server.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      const int left = std::stoi(request.matches[1]);
      response.set_redirect(left == 0 ? "/" : "/hop/" + std::to_string(left - 1));
      // Marks an answer as an intermediate one, so that a field left over from it can be
      // recognised in the final head.
      response.set_header("X-Hop", std::to_string(left));
      response.set_content("moved", "text/plain");
    });
    // The group takes the rest of the path with its slashes, so "/to//" redirects to "/" and a
    // complete address can follow "/to/" as it is.
    m_server.Get(R"(/to/(.+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_redirect(request.matches[1].str());
    });
    // The socket listens from here on, so requests queue until the accept loop runs.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  // stop() ends the accept loop that the join waits for. The join cannot be left out, because
  // destroying a thread that is still joinable ends the program.
  ~LoopbackTlsServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string url(const std::string& path = "/") const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
  }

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

// Redirects are followed to https addresses only, up to their number, and the head handed out
// is the final response's alone.
TEST(HttpClientTls, FollowsRedirectsToHttpsWithinTheirNumber) {
  LoopbackTlsServer server;
  // Serves as the target of a downgrade to plain HTTP. Its connection count, checked further down,
  // shows whether a client went there.
  testing::RawHttpServer plain([](const testing::RawRequest&) {
    return testing::RawReply{testing::raw_response(200, {}, "plain")};
  });
  auto client = HttpClient::create(Proxy::kNone, kDataDir + "/test-ca.pem");
  ASSERT_TRUE(client) << client.error();
  const RequestOptions follow{.protocols = Protocols::kHttpsOnly, .max_redirects = 2};

  // The first path uses up exactly the two redirects allowed, the second just one.
  for (const char* path : {"/hop/1", "/to//"}) {
    auto followed = (*client)->send({.url = server.url(path), .options = follow});
    ASSERT_TRUE(followed) << path << ": " << followed.error();
    EXPECT_EQ(followed->status, 200) << path;
    EXPECT_EQ(followed->body, "secure") << path;
    EXPECT_EQ(find_header(followed->headers, "x-final"), "yes") << path;
    EXPECT_EQ(find_header(followed->headers, "x-hop"), std::nullopt) << path;
    EXPECT_EQ(find_header(followed->headers, "location"), std::nullopt) << path;
  }

  // Three redirects would be needed here, one more than allowed.
  auto too_many = (*client)->send({.url = server.url("/hop/2"), .options = follow});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "Maximum (2) redirects followed");

  const std::string to_plain = "/to/" + plain.url("/");
  // Allowing plain HTTP for the request itself makes no difference to its redirects, which are
  // held to https in both cases.
  for (Protocols protocols : {Protocols::kHttpsOnly, Protocols::kHttpAndHttps}) {
    auto downgraded = (*client)->send(
        {.url = server.url(to_plain), .options = {.protocols = protocols, .max_redirects = 2}});
    ASSERT_FALSE(downgraded);
    EXPECT_NE(downgraded.error().find("\"http\" not supported"), std::string::npos)
        << downgraded.error();
  }
  EXPECT_EQ(plain.connections(), 0);

  // Without redirects to follow, the answer is the redirect itself.
  auto unfollowed = (*client)->send({.url = server.url("/hop/0")});
  ASSERT_TRUE(unfollowed) << unfollowed.error();
  EXPECT_EQ(unfollowed->status, 302);
  EXPECT_EQ(find_header(unfollowed->headers, "x-hop"), "0");
}

}  // namespace
}  // namespace support

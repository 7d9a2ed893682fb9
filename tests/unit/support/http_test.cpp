/*
 * Exercises HttpClient over loopback sockets and compares both sides of an exchange: the result
 * the caller gets and the requests or connections the server counted, which shows what curl added,
 * left out or never sent. Raw servers send scripted bytes, malformed and truncated ones included.
 * The silent server never answers, so a limit or a stop has to end the request; such requests run
 * on other threads through send_to, and outcome bounds the wait for them. Servers and clients live
 * within one test, while the proxy test also changes environment variables, which belong to the
 * whole process.
 */
#include "support/http.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "raw_http_server.hpp"
#include "runtime_server.hpp"
#include "scoped_env.hpp"
#include "silent_server.hpp"

namespace support {
namespace {

using support::testing::ScopedEnv;
using support::testing::SilentServer;
using testing::raw_response;
using testing::RawHttpServer;
using testing::RawReply;
using testing::RawRequest;

// Generous: only a limit that does not work ever waits this long.
constexpr auto kDeadline = std::chrono::seconds(30);

// Uses EXPECT because a failing ASSERT returns without a value, which does not compile in a
// function that has to return one. A failed creation is recorded and gives null.
std::shared_ptr<HttpClient> make_client(Proxy proxy = Proxy::kNone) {
  auto client = HttpClient::create(proxy);
  EXPECT_TRUE(client) << client.error();
  return client ? *client : nullptr;
}

// Returns the request body as the response body, so that a single comparison covers both
// directions.
RawReply echo_body(const RawRequest& request) {
  return {raw_response(200, {"Content-Type: application/octet-stream"}, request.body)};
}

using Sent = std::future<Result<HttpResponse>>;

// Sends to a server that never answers, on another thread: only the options can end it.
Sent send_to(HttpClient& client, const SilentServer& silent, RequestOptions options) {
  // The address and the options are copied into the task, but the client is held by reference and
  // has to outlive the future.
  return std::async(std::launch::async, [&client, url = silent.url(), options] {
    return client.send({.url = url, .options = options});
  });
}

// How a request sent to `silent` ended. Should its options not end it, closing the server lets
// it go after kDeadline, and the test fails.
Result<HttpResponse> outcome(Sent& sent, SilentServer& silent) {
  if (sent.wait_for(kDeadline) != std::future_status::ready) {
    ADD_FAILURE() << "the request was not ended";
    silent.close_all();
  }
  return sent.get();
}

// A chunked body of `pieces` pieces of `size` bytes, one every 100 ms.
void paced_body(httplib::Response& response, int pieces, std::size_t size) {
  response.set_chunked_content_provider(
      "application/octet-stream",
      [pieces, piece = std::string(size, 'x')](std::size_t offset, httplib::DataSink& sink) {
        // `offset` counts the body bytes handed over so far. With 20 pieces of 65536 bytes the
        // body is complete at 1310720, and done() then closes it.
        if (offset >= static_cast<std::size_t>(pieces) * piece.size()) {
          sink.done();
          return true;
        }
        // Pacing the body, not waiting for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A failed write, as when the client has hung up, is passed back to httplib as false and
        // ends the body early.
        return sink.write(piece.data(), piece.size());
      });
}

TEST(HttpClient, SendsAnyMethodAndBodyExactly) {
  RawHttpServer server(echo_body);
  auto client = make_client();
  // Six bytes with a zero, a line break and one that is not valid UTF-8, which would be damaged if
  // a body were handled as a C string or as lines of text.
  const std::string binary("a\0b\r\n\xff", 6);
  struct Case {
    std::string method;
    std::string body;
    // Whether a content-length goes out. A body that is not empty has one whatever the method; an
    // empty one has it for POST and PUT, where a length of 0 tells the server that nothing
    // follows.
    bool sends_length;
  } cases[] = {
      {"GET", "", false},
      {"POST", "", true},
      {"PUT", "", true},
      {"POST", binary, true},
      {"PATCH", binary, true},
      {"DELETE", "", false},
      {"DELETE", "gone", true},
      {"OPTIONS", "", false},
      {"PROPFIND", "<x/>", true},
      {"X-CUSTOM.1", "", false},
      {"GET", "odd but sent", true},
  };
  for (const auto& c : cases) {
    // The server is shared by the cases and keeps its list, so the count before the call shows
    // that this case made exactly one request.
    std::size_t before = server.requests().size();
    auto response =
        client->send({.method = c.method, .url = server.url("/api/x?a=1&b"), .body = c.body});
    ASSERT_TRUE(response) << c.method << ": " << response.error();
    EXPECT_EQ(response->status, 200) << c.method;
    EXPECT_EQ(response->body, c.body) << c.method;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1) << c.method;
    const RawRequest& seen = requests.back();
    // The target has to arrive as it was written, including the parameter "b" that has no value.
    EXPECT_EQ(seen.request_line, c.method + " /api/x?a=1&b HTTP/1.1");
    EXPECT_EQ(seen.body, c.body) << c.method;
    bool has_length = false;
    for (const auto& [name, value] : seen.headers) has_length |= name == "content-length";
    EXPECT_EQ(has_length, c.sends_length) << c.method;
  }
}

TEST(HttpClient, KeepsABareQuestionMark) {
  RawHttpServer server(echo_body);
  auto client = make_client();
  ASSERT_TRUE(client->send({.url = server.url("/p?")}));
  ASSERT_TRUE(client->send({.url = server.url("/p")}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // An empty query and a missing one make different addresses, so the mark must not be tidied
  // away.
  EXPECT_EQ(requests[0].request_line, "GET /p? HTTP/1.1");
  EXPECT_EQ(requests[1].request_line, "GET /p HTTP/1.1");
}

TEST(HttpClient, AddsNoHeadersBeyondWhatHttpNeeds) {
  RawHttpServer server(echo_body);
  auto client = make_client();
  // A body large enough that curl would otherwise ask "Expect: 100-continue".
  std::string large(2 << 20, 'x');
  ASSERT_TRUE(client->send({.url = server.url("/")}));
  ASSERT_TRUE(client->send({.method = "POST", .url = server.url("/"), .body = large}));
  ASSERT_TRUE(client->send({.method = "POST",
                            .url = server.url("/"),
                            .headers = {{"accept", "text/plain"},
                                        {"content-type", "application/json"},
                                        {"x-kavlo-request-id", ""},
                                        {"If-Match", "\"etag\""}},
                            .body = "{}"}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  using Names = std::vector<std::string>;
  // Left to itself, curl would add an Accept field, and a form Content-Type for a POST. Comparing
  // the complete list of names catches either.
  EXPECT_EQ(requests[0].header_names(), Names{"host"});
  EXPECT_EQ(requests[1].header_names(), (Names{"host", "content-length"}));
  EXPECT_EQ(requests[1].body.size(), large.size());
  // The host value is taken from the request itself because the port changes from run to run. The
  // other fields must match in order, including the one with an empty value, which curl leaves out
  // unless it is given in a special form.
  EXPECT_EQ(requests[2].headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"host", requests[2].headers[0].second},
                                     {"accept", "text/plain"},
                                     {"content-type", "application/json"},
                                     {"x-kavlo-request-id", ""},
                                     {"if-match", "\"etag\""},
                                     {"content-length", "2"}}));
}

TEST(HttpClient, RefusesMethodsAndHeadersThatWouldInjectLines) {
  RawHttpServer server(echo_body);
  auto client = make_client();
  // The first and third carry a line break, in the method and in a header value, and would start a
  // new line of the head. The others do not fit the grammar of HTTP names: an empty method, a
  // header name with a space and one with a colon.
  const HttpRequest bad[] = {
      {.method = "GET /other HTTP/1.1\r\nX:", .url = server.url("/")},
      {.method = "", .url = server.url("/")},
      {.url = server.url("/"), .headers = {{"x-a", "1\r\nx-injected: 2"}}},
      {.url = server.url("/"), .headers = {{"bad name", "1"}}},
      {.url = server.url("/"), .headers = {{"x-a:", "1"}}},
  };
  for (const auto& request : bad) {
    auto response = client->send(request);
    ASSERT_FALSE(response) << request.method;
    EXPECT_EQ(response.error(), "A libcurl function was given a bad argument");
  }
  // Shows that the refusal comes from the client before a request goes out, not from the server's
  // answer.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, NeverFollowsRedirects) {
  RawHttpServer server([](const RawRequest&) {
    return RawReply{raw_response(302, {"Location: /elsewhere", "Set-Cookie: a=b"}, "moved")};
  });
  auto client = make_client();
  auto response = client->send({.method = "POST", .url = server.url("/start"), .body = "x"});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(support::find_header(response->headers, "location"), "/elsewhere");
  EXPECT_EQ(response->body, "moved");
  // Following the redirect would have shown up here as a second request.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, ReturnsTheFinalHeadWithLowerCaseNamesInOrder) {
  // A server may send an interim head before the real one. Its status and fields have to be
  // dropped when the final head begins.
  RawHttpServer server([](const RawRequest&) {
    return RawReply{
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" +
        raw_response(
            201, {"Content-Type: text/plain", "X-Two: first", "x-two:   second  ", "ETag: \"v1\""},
            "ok")};
  });
  auto client = make_client();
  auto response = client->send({.url = server.url("/")});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 201);
  // Names are lowered and the blanks around values trimmed, so "   second  " becomes "second". A
  // repeated name stays as two entries in order of arrival. The length at the end was added by
  // raw_response.
  EXPECT_EQ(response->headers, (support::Headers{{"content-type", "text/plain"},
                                                 {"x-two", "first"},
                                                 {"x-two", "second"},
                                                 {"etag", "\"v1\""},
                                                 {"content-length", "2"}}));
  // The lookup ignores case and gives the first of several values.
  EXPECT_EQ(support::find_header(response->headers, "X-TWO"), "first");
  EXPECT_EQ(support::find_header(response->headers, "x-interim"), std::nullopt);
}

// A head is passed on to pages and other peers, so a field that could not be sent on as it is
// never reaches the caller.
TEST(HttpClient, LeavesOutReceivedFieldsThatCouldNotBeSentOn) {
  RawHttpServer server([](const RawRequest&) {
    return RawReply{
        "HTTP/1.1 200 OK\r\nX-Bare: a\rb\r\nBad Name: 1\r\nX-Good: 2\r\n\tfolded\r\n"
        "Content-Length: 0\r\n\r\n"};
  });
  auto client = make_client();
  auto response = client->send({.url = server.url("/")});
  ASSERT_TRUE(response) << response.error();
  // Of the four fields sent, two survive. One is dropped for the lone carriage return in its value
  // and one for the space in its name, while the folded line is joined to the value before it with
  // a single space.
  EXPECT_EQ(response->headers, (support::Headers{{"x-good", "2 folded"}, {"content-length", "0"}}));
}

TEST(HttpClient, HeadReadsNoBody) {
  RawHttpServer server(
      [](const RawRequest&) { return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"}; });
  auto client = make_client();
  // The reply announces 5 bytes that never follow, as is right for HEAD. A client that handled it
  // like a GET would wait for them.
  auto response = client->send({.method = "HEAD", .url = server.url("/")});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(server.requests().at(0).request_line, "HEAD / HTTP/1.1");
}

TEST(HttpClient, ABodyCutShortIsAnError) {
  // The cuts fall, in turn, inside a body of known length, inside a chunk announced as hexadecimal
  // 10, which is 16 bytes, inside the head, and before the first byte.
  const std::string replies[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\nshort",
      "HTTP/1.1 200 OK\r\nContent-Le",
      "",
  };
  for (const auto& reply : replies) {
    RawHttpServer server([&](const RawRequest&) { return RawReply{reply, true}; });
    auto client = make_client();
    auto response = client->send({.url = server.url("/")});
    ASSERT_FALSE(response) << reply;
    EXPECT_FALSE(response.error().empty());
  }
}

TEST(HttpClient, ConnectionFailureCarriesCurlsText) {
  int port;
  {
    // Takes a port and gives it back at the end of the block, which leaves a number that very
    // likely nobody listens on.
    RawHttpServer closed(echo_body);
    port = closed.port();
  }
  auto client = make_client();
  auto response = client->send({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().find("127.0.0.1"), std::string::npos) << response.error();

  // A scheme curl does not know fails as well, with a message that names the scheme.
  auto unsupported = client->send({.url = "kavlo-editor://localhost/"});
  ASSERT_FALSE(unsupported);
  EXPECT_NE(unsupported.error().find("kavlo-editor"), std::string::npos) << unsupported.error();
}

TEST(HttpClient, ReusesConnectionsAcrossCallsAndThreads) {
  RawHttpServer server(echo_body);
  auto client = make_client();
  // Sent one after another, so the connection is idle again before the next call wants it. With
  // the call from the other thread that makes four requests over one connection.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->send({.url = server.url("/seq")}));
  std::thread other([&] { EXPECT_TRUE(client->send({.url = server.url("/other-thread")})); });
  other.join();
  EXPECT_EQ(server.connections(), 1);

  constexpr int kThreads = 8;
  constexpr int kCallsEach = 25;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number `t` is copied because the loop variable goes on changing while the thread runs.
    // Failures are only counted here and checked after the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        // Each call has a body of its own, such as "3-17", so an answer handed to the wrong caller
        // is noticed.
        std::string body = std::to_string(t) + "-" + std::to_string(i);
        auto response = client->send({.method = "POST", .url = server.url("/"), .body = body});
        if (!response || response->body != body) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Without reuse there would be 200. curl's cache shrinks with the transfers in flight, so one
  // caller left running alone may see an idle connection closed and open another: more than one
  // per caller at times, but far fewer than one per call.
  EXPECT_LT(server.connections(), kThreads * kCallsEach / 4);
}

TEST(HttpClient, OnlyTheEnvironmentProxyClientUsesTheProxy) {
  RawHttpServer target([](const RawRequest&) { return RawReply{raw_response(200, {}, "direct")}; });
  RawHttpServer proxy([](const RawRequest&) { return RawReply{raw_response(200, {}, "proxied")}; });
  // curl reads this variable in lower case only. The proxy answers by itself and never forwards,
  // so the body tells which of the two servers was reached.
  ScopedEnv http_proxy("http_proxy", proxy.url("").c_str());
  ScopedEnv all_proxy("ALL_PROXY", proxy.url("").c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  // The proxy variables are already set at this point, so this client has to ignore them rather
  // than merely find none.
  auto direct = make_client(Proxy::kNone)->send({.url = target.url("/x")});
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->body, "direct");

  auto proxied = make_client(Proxy::kFromEnvironment)->send({.url = target.url("/x")});
  ASSERT_TRUE(proxied) << proxied.error();
  EXPECT_EQ(proxied->body, "proxied");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy is sent the full address where a server gets just the path, which confirms that curl
  // spoke to it as a proxy.
  EXPECT_EQ(proxy.requests()[0].request_line, "GET " + target.url("/x") + " HTTP/1.1");
}

TEST(HttpClient, HttpsOnlyRefusesPlainHttpBeforeConnecting) {
  RawHttpServer server(echo_body);
  auto response = make_client()->send(
      {.url = server.url("/"), .options = {.protocols = Protocols::kHttpsOnly}});
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().find("\"http\" not supported"), std::string::npos) << response.error();
  // The scheme is refused before a socket is opened, so the server never sees a connection.
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, ATimeLimitEndsARequestThatNeverHearsBack) {
  SilentServer silent;
  auto client = make_client();
  // Far below kDeadline, so a limit that works late on a busy machine is still told apart from one
  // that does not work.
  Sent sent = send_to(*client, silent, {.time_limit = std::chrono::milliseconds(300)});
  auto response = outcome(sent, silent);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error_kind(), ErrorKind::kTimedOut) << response.error();
  // Searching backwards from position 0 can match only at the very start, so this tests how the
  // text begins.
  EXPECT_EQ(response.error().rfind("Operation timed out", 0), 0u) << response.error();
  // It was in flight: the server took its connection.
  EXPECT_TRUE(support::testing::eventually([&] { return silent.connections() == 1; }));
}

// The stall limit ends what stays below its rate, not what merely takes longer than its time.
TEST(HttpClient, AStallLimitEndsADripButNotASteadyBody) {
  // The drip carries about 10 bytes a second, far below the limit of 1024, and would need 100 s to
  // finish. The steady body carries about 640 KiB a second and takes twice the 1 s the limit looks
  // back over.
  struct Case {
    const char* what;
    int pieces;
    std::size_t size;
    bool ends_whole;
  } cases[] = {
      {"a byte every 100 ms", 1000, 1, false},
      {"64 KiB every 100 ms for 2 s", 20, 64 << 10, true},
  };
  auto client = make_client();
  for (const auto& c : cases) {
    // One server for each case, gone at the end of the turn, because its handler refers to `c`.
    support::testing::RuntimeServer server;
    server.answer([&](const httplib::Request&, httplib::Response& response) {
      paced_body(response, c.pieces, c.size);
    });
    auto response =
        client->send({.url = server.url(),
                      .options = {.stall = StallLimit{.bytes_per_second = 1024,
                                                      .over = std::chrono::seconds(1)}}});
    if (c.ends_whole) {
      ASSERT_TRUE(response) << c.what << ": " << response.error();
      EXPECT_EQ(response->body.size(), c.pieces * c.size) << c.what;
    } else {
      ASSERT_FALSE(response) << c.what;
      EXPECT_EQ(response.error_kind(), ErrorKind::kTimedOut) << c.what;
      EXPECT_EQ(response.error().rfind("Operation too slow", 0), 0u) << response.error();
    }
  }
}

TEST(HttpClient, AStopEndsItsRequestAtOnceAndNoOther) {
  auto client = make_client();
  // Two separate sources show whether a stop reaches further than the request that was given its
  // token.
  std::stop_source stop;
  std::stop_source other;
  // Futures from std::async wait for their tasks when destroyed, and locals are destroyed in
  // reverse order, so these are declared ahead of the server.
  Sent stopped;
  Sent unrelated;
  // Goes first, letting go a request that a failed assertion leaves waiting.
  SilentServer silent;
  stopped = send_to(*client, silent, {.stop = stop.get_token()});
  unrelated = send_to(*client, silent, {.stop = other.get_token()});
  // Both requests must be in flight before the stop; otherwise this would test a request stopped
  // before it is sent, which is the last case below.
  EXPECT_TRUE(support::testing::eventually([&] { return silent.connections() == 2; }));
  stop.request_stop();
  auto response = outcome(stopped, silent);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error_kind(), ErrorKind::kCancelled) << response.error();
  // The other request is still waiting for its answer.
  EXPECT_EQ(unrelated.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  other.request_stop();
  // The request left alone must still obey its own source.
  EXPECT_EQ(outcome(unrelated, silent).error_kind(), ErrorKind::kCancelled);

  // Stopped before it is sent, a request never connects.
  auto refused = client->send({.url = silent.url(), .options = {.stop = stop.get_token()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error_kind(), ErrorKind::kCancelled);
  // Still the two connections from before, so the third request did not open one.
  EXPECT_EQ(silent.connections(), 2);
}

TEST(HttpClient, MissingExtraCaBundleFailsCreation) {
  // The path is checked when the client is created, so a wrong one shows up here and not as a
  // certificate error on some later request.
  auto client = HttpClient::create(Proxy::kNone, "/nonexistent/ca.pem");
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "No such file or directory");
}

}  // namespace
}  // namespace support

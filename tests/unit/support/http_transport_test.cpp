#include "support/http_transport.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "byte_pattern.hpp"
#include "endless_body.hpp"
#include "eventually.hpp"
#include "raw_http_server.hpp"
#include "runtime_server.hpp"
#include "silent_server.hpp"

namespace support {
namespace {

using support::testing::eventually;
using testing::raw_response;
using testing::RawHttpServer;
using testing::RawReply;
using testing::RawRequest;

// Generous: only a broken transport ever waits this long.
constexpr auto kDeadline = std::chrono::seconds(30);

std::shared_ptr<HttpTransport> make_transport(std::stop_token stop = {}) {
  auto transport = HttpTransport::create(Proxy::kNone, "", std::move(stop));
  EXPECT_TRUE(transport) << transport.error();
  return transport ? *transport : nullptr;
}

// A transfer as a test drives it: the head awaited, then pieces asked for one at a time.
struct Exchange {
  // Held by the callback too, which may come after the transfer was dropped.
  std::shared_ptr<std::promise<Result<ResponseHead>>> head =
      std::make_shared<std::promise<Result<ResponseHead>>>();
  std::unique_ptr<Transfer> transfer;

  static std::unique_ptr<Exchange> start(HttpTransport& transport, StreamRequest request) {
    auto exchange = std::make_unique<Exchange>();
    auto started = transport.start(std::move(request), [head = exchange->head](auto arrived) {
      head->set_value(std::move(arrived));
    });
    EXPECT_TRUE(started) << started.error();
    if (!started) return nullptr;
    exchange->transfer = std::move(*started);
    return exchange;
  }

  Result<ResponseHead> await_head() {
    auto future = head->get_future();
    if (future.wait_for(kDeadline) != std::future_status::ready) return fail("no head");
    return future.get();
  }

  BodyPiece next() {
    auto piece = std::make_shared<std::promise<BodyPiece>>();
    auto future = piece->get_future();
    transfer->read([piece](BodyPiece arrived) { piece->set_value(std::move(arrived)); });
    if (future.wait_for(kDeadline) != std::future_status::ready) return fail("no piece");
    return future.get();
  }

  // The rest of the body, or the error it ended with; `pieces` counts what arrived.
  Result<std::string> rest(int* pieces = nullptr) {
    std::string body;
    for (;;) {
      BodyPiece piece = next();
      if (!piece) return piece.failure();
      if (piece->empty()) return body;
      if (pieces) ++*pieces;
      body += *piece;
    }
  }
};

TEST(HttpTransport, HoldsNoMoreThanItsBoundWhileTheConsumerWaits) {
  const std::string body = support::testing::byte_pattern(24 << 20);
  RawHttpServer server([&](const RawRequest&) {
    return RawReply{raw_response(200, {"Content-Type: font/otf"}, body)};
  });
  auto transport = make_transport();
  auto exchange = Exchange::start(*transport, {.url = server.url("/big")});
  ASSERT_TRUE(exchange);
  auto head = exchange->await_head();
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(find_header(head->headers, "content-type"), "font/otf");
  // Nobody reads yet: the transport fills up to its bound and then waits.
  ASSERT_TRUE(eventually([&] { return transport->peak_held_bytes() >= kHeldBodyBytes; }));
  int pieces = 0;
  auto received = exchange->rest(&pieces);
  ASSERT_TRUE(received) << received.error();
  EXPECT_TRUE(*received == body) << received->size();
  EXPECT_GT(pieces, 1);
  // One write of curl's may land on a full buffer before the transfer pauses.
  EXPECT_LE(transport->peak_held_bytes(), kHeldBodyBytes + CURL_MAX_WRITE_SIZE);
}

TEST(HttpTransport, ABodyCutShortAfterTheHeadEndsWithAnError) {
  const std::string sent = support::testing::byte_pattern(3 << 20);
  RawHttpServer server([&](const RawRequest&) {
    return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\n\r\n" + sent, true};
  });
  auto transport = make_transport();
  auto exchange = Exchange::start(*transport, {.url = server.url("/cut")});
  ASSERT_TRUE(exchange);
  auto head = exchange->await_head();
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  auto received = exchange->rest();
  ASSERT_FALSE(received);
  EXPECT_FALSE(received.error().empty());
}

TEST(HttpTransport, PullsTheRequestBodyPieceByPiece) {
  RawHttpServer server([](const RawRequest& request) {
    return RawReply{raw_response(200, {}, std::to_string(request.body.size()))};
  });
  const std::string upload = support::testing::byte_pattern(8 << 20);
  int pulls = 0;
  auto whole = pull_from(upload);
  StreamRequest request{.method = "PUT", .url = server.url("/upload")};
  request.body = [&](char* buffer, std::size_t size) {
    ++pulls;  // on the transport's thread only
    return whole(buffer, size);
  };
  request.body_size = upload.size();
  auto transport = make_transport();
  auto exchange = Exchange::start(*transport, std::move(request));
  ASSERT_TRUE(exchange);
  ASSERT_TRUE(exchange->await_head());
  auto answer = exchange->rest();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, std::to_string(upload.size()));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "PUT /upload HTTP/1.1");
  EXPECT_TRUE(requests[0].body == upload);
  EXPECT_GT(pulls, 1);
}

TEST(HttpTransport, ABodyOverItsLimitFailsAndClosesTheConnection) {
  constexpr std::uint64_t kLimit = 4 << 20;
  for (auto framing :
       {support::testing::Framing::kWithLength, support::testing::Framing::kChunked}) {
    const bool chunked = framing == support::testing::Framing::kChunked;
    support::testing::EndlessBody body;
    support::testing::RuntimeServer server;
    server.answer([&](const httplib::Request&, httplib::Response& response) {
      body.answer(response, framing);
    });
    auto transport = make_transport();
    auto exchange =
        Exchange::start(*transport, {.url = server.url(), .options = {.body_limit = kLimit}});
    ASSERT_TRUE(exchange);
    auto head = exchange->await_head();
    // A length over the limit is refused before the body; otherwise the body ends in an error
    // once the limit is passed.
    if (chunked) {
      ASSERT_TRUE(head) << head.error();
      std::uint64_t received = 0;
      for (;;) {
        BodyPiece piece = exchange->next();
        ASSERT_TRUE(piece || piece.error() != "no piece");
        if (!piece) {
          EXPECT_EQ(piece.error_kind(), ErrorKind::kTooLarge) << piece.error();
          break;
        }
        ASSERT_FALSE(piece->empty()) << "the body ended whole";
        received += piece->size();
      }
      EXPECT_GT(received, 0u);
      EXPECT_LE(received, kLimit);
    } else {
      ASSERT_FALSE(head);
      EXPECT_EQ(head.error_kind(), ErrorKind::kTooLarge) << head.error();
    }
    EXPECT_TRUE(eventually([&] { return body.cut_off(); })) << chunked;
    EXPECT_LT(body.sent(), support::testing::EndlessBody::kSize / 8) << chunked;
  }
}

TEST(HttpTransport, CancelEndsATransferThatNeverHearsBack) {
  support::testing::SilentServer silent;
  auto transport = make_transport();
  auto exchange = Exchange::start(*transport, {.url = silent.url()});
  ASSERT_TRUE(exchange);
  ASSERT_TRUE(eventually([&] { return silent.connections() == 1; }));
  exchange->transfer->cancel();
  auto head = exchange->await_head();
  ASSERT_FALSE(head);
  EXPECT_NE(head.error(), "no head");
  EXPECT_FALSE(exchange->next());
}

TEST(HttpTransport, StopEndsEveryTransferInFlightAndRefusesNewOnes) {
  support::testing::SilentServer silent;
  std::stop_source stop;
  auto transport = make_transport(stop.get_token());
  std::vector<std::unique_ptr<Exchange>> hung;
  for (int i = 0; i < 50; ++i) {
    hung.push_back(Exchange::start(*transport, {.url = silent.url()}));
    ASSERT_TRUE(hung.back());
  }
  // Those beyond the connections to one server wait for one; they end all the same.
  ASSERT_TRUE(eventually([&] { return silent.connections() == kConnectionsPerHost; }));
  stop.request_stop();
  for (auto& exchange : hung) {
    auto head = exchange->await_head();
    ASSERT_FALSE(head);
    EXPECT_NE(head.error(), "no head");
  }
  auto refused = transport->start({.url = silent.url()}, [](auto) {});
  EXPECT_FALSE(refused);
}

// A transfer waiting for one of the host's connections that is cancelled in the turn which frees
// one must not open a connection of its own: curl hands it the freed place in that same turn,
// before the loop has seen the cancel.
TEST(HttpTransport, ATransferCancelledWhileItWaitsForAConnectionNeverOpensOne) {
  std::promise<void> release_quick;
  std::promise<void> release_slow;
  std::shared_future<void> quick_released = release_quick.get_future().share();
  std::shared_future<void> slow_released = release_slow.get_future().share();
  RawHttpServer server([=](const RawRequest& request) {
    if (request.request_line.rfind("GET /quick ", 0) == 0) {
      quick_released.wait();
      return RawReply{raw_response(200, {"Connection: close"}, "ok"), true};
    }
    slow_released.wait();
    return RawReply{raw_response(200, {}, "late"), true};
  });
  // Lets the held answers go before the server waits for their threads.
  struct Release {
    std::promise<void>& slow;
    ~Release() { slow.set_value(); }
  } release{release_slow};

  auto transport = make_transport();
  std::vector<std::unique_ptr<Exchange>> slow;
  for (long i = 1; i < kConnectionsPerHost; ++i) {
    slow.push_back(Exchange::start(*transport, {.url = server.url("/slow")}));
  }
  std::unique_ptr<Exchange> waiting;
  // Cancelled on the loop's thread as the quick answer arrives, so that the loop cannot take
  // the cancel before curl moves the waiting transfer on.
  auto quick = transport->start({.url = server.url("/quick")},
                                [&waiting](auto) { waiting->transfer->cancel(); });
  ASSERT_TRUE(quick) << quick.error();
  waiting = Exchange::start(*transport, {.url = server.url("/waiting")});
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(eventually(
      [&] { return server.requests().size() == static_cast<std::size_t>(kConnectionsPerHost); }));
  release_quick.set_value();
  EXPECT_FALSE(waiting->await_head());
  EXPECT_EQ(server.connections(), kConnectionsPerHost);
  for (const auto& request : server.requests())
    EXPECT_NE(request.request_line, "GET /waiting HTTP/1.1");
}

TEST(HttpTransport, EndingTheTransportEndsEveryTransferInFlight) {
  support::testing::SilentServer silent;
  auto transport = make_transport();
  std::vector<std::unique_ptr<Exchange>> hung;
  for (int i = 0; i < 20; ++i) hung.push_back(Exchange::start(*transport, {.url = silent.url()}));
  ASSERT_TRUE(eventually([&] { return silent.connections() == kConnectionsPerHost; }));
  transport.reset();
  for (auto& exchange : hung) {
    ASSERT_TRUE(exchange);
    auto head = exchange->await_head();
    ASSERT_FALSE(head);
    EXPECT_NE(head.error(), "no head");
  }
}

}  // namespace
}  // namespace support

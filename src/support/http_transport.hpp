#pragma once

// HTTP(S) transfers on libcurl's multi interface, all driven by one thread of the transport's
// own: any number of transfers are in flight on that one thread. Request bodies are pulled
// piece by piece and response bodies handed over as they arrive, so neither is held whole.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "support/headers.hpp"
#include "support/pieces.hpp"
#include "support/result.hpp"

namespace support {

enum class Proxy {
  kNone,             // always connect directly
  kFromEnvironment,  // http_proxy, https_proxy, all_proxy and no_proxy, as curl reads them
};

// Writes the next piece of a request body into `buffer` (at most `size` bytes) and returns
// how many it wrote. Called on the transport's thread, where it must not wait.
using BodyPull = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Pulls from bytes held in memory, which it keeps.
BodyPull pull_from(std::string body);
// Pulls from pieces held in memory, each dropped once it is sent.
BodyPull pull_from(Pieces body);

inline constexpr std::uint64_t kNoBodyLimit = UINT64_MAX;

enum class Protocols { kHttpAndHttps, kHttpsOnly };

// A transfer that moves fewer than `bytes_per_second` for `over` is as good as stalled and
// ends; so does one that has not connected within `over`.
struct StallLimit {
  long bytes_per_second = 0;
  std::chrono::seconds over{0};
};

// How far one request may go. The defaults are those of HTTP itself: any redirect handed to
// the caller as it is, no time limits, no size limit.
struct RequestOptions {
  // The address must use one of these.
  Protocols protocols = Protocols::kHttpAndHttps;
  // Up to this many redirects are followed, each to an https address only; the head then
  // handed out is the final response's. Following them sends no request body again, so this
  // is for requests without one.
  long max_redirects = 0;
  // The whole request, connecting included, ends with an ErrorKind::kTimedOut error once it
  // has taken this long; zero sets no limit.
  std::chrono::milliseconds time_limit{0};
  // A stalled transfer ends with an ErrorKind::kTimedOut error.
  std::optional<StallLimit> stall{};
  // A response whose body would pass this many bytes fails with ErrorKind::kTooLarge: at once
  // when its length says so, otherwise when its bytes reach it. Its connection is closed, so
  // the server sees the end.
  std::uint64_t body_limit = kNoBodyLimit;
  // Once stop is requested the transfer ends at once, as a cancel ends it.
  std::stop_token stop{};
};

struct StreamRequest {
  std::string method = "GET";  // sent as given, standard or not
  std::string url{};
  Headers headers{};
  // `body_size` bytes come from `body`. A POST or PUT sends its length even when it is 0.
  BodyPull body{};
  std::uint64_t body_size = 0;
  RequestOptions options{};
};

struct ResponseHead {
  long status = 0;
  // The final response's header fields in the order received, names in lower case.
  Headers headers{};
};

// The next piece of a response body: bytes, an empty text once the body is complete, or an
// error when the transfer broke off (a body cut short included) or was cancelled.
using BodyPiece = Result<std::string>;
using PieceReady = std::function<void(BodyPiece)>;
using HeadReady = std::function<void(Result<ResponseHead>)>;

struct TransportLoop;

// One request in flight, as its consumer holds it. Dropping it cancels the transfer; callbacks
// already due may still come after that, so they must own whatever they use.
class Transfer {
 public:
  struct State;
  Transfer(std::shared_ptr<TransportLoop> loop, std::shared_ptr<State> state);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Asks for the next piece of the body; `ready` is called exactly once, on the transport's
  // thread or inside this call. Ask again only after it was called. While nobody asks, at most
  // about kHeldBodyBytes are kept and the transfer waits for the consumer.
  void read(PieceReady ready);

  // Ends the transfer: the head, if still due, and a pending read get an ErrorKind::kCancelled
  // error.
  void cancel();

 private:
  std::shared_ptr<TransportLoop> m_loop;
  std::shared_ptr<State> m_state;
};

// Connections to one server at once; further transfers to it wait for one of them.
inline constexpr long kConnectionsPerHost = 16;

// Response bytes kept per transfer before it waits for its consumer.
inline constexpr std::size_t kHeldBodyBytes = std::size_t{1} << 20;

// Follows redirects and applies limits only as each request's options say, and adds no headers
// beyond those HTTP needs. Connections are kept and reused between transfers; transfers to one
// server share at most kConnectionsPerHost of them and queue beyond that. Thread-safe.
class HttpTransport {
 public:
  // `extra_ca_certificates` is PEM text trusted besides the system's bundle (see
  // ca_certificates_with). Once `stop` is requested, every transfer in flight ends with an
  // error at once and later ones fail to start, so that none outlives the program's end.
  static Result<std::shared_ptr<HttpTransport>> create(Proxy proxy,
                                                       std::string ca_certificates = "",
                                                       std::stop_token stop = {});
  // Ends every transfer still in flight with an error and ends the thread.
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Starts a transfer. `head` is called exactly once on the transport's thread: with the
  // response's status and headers once its body begins or it ends, or with an error when it
  // fails before that. The body is then read through the transfer.
  Result<std::unique_ptr<Transfer>> start(StreamRequest request, HeadReady head);

  // Runs `work` on the transport's thread, in the order posted, for brief preparations that
  // end in starting a transfer. Work still queued when the transport ends runs then.
  void post(std::function<void()> work);

  // The most response bytes that were held at once, over all transfers; for tests.
  std::size_t peak_held_bytes() const;

 private:
  explicit HttpTransport(std::shared_ptr<TransportLoop> loop);

  std::shared_ptr<TransportLoop> m_loop;
  std::optional<std::stop_callback<std::function<void()>>> m_on_stop;
  std::thread m_thread;
};

}  // namespace support

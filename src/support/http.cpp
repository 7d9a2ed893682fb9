/*
 * Builds a blocking call on top of the callback-driven transport. HttpClient::send starts a
 * transfer, sleeps until the head arrives, then pulls the body piece by piece until it ends or
 * fails. The caller and the transport's thread meet in one Exchange, whose mutex guards its fields
 * and whose condition variable wakes the caller.
 */
#include "support/http.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>

#include "support/files.hpp"
#include "support/thread_role.hpp"

namespace support {

Result<std::string> ca_certificates_with(const std::string& extra_bundle) {
  if (extra_bundle.empty()) return std::string();
  auto extra = read_file(extra_bundle);
  if (!extra) return extra.failure();
  std::string certificates;
  // A CA blob replaces curl's default bundle file, so the system bundle goes in first.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info->cainfo) {
    // The newline keeps the two PEM texts apart if the system file lacks a final one. An
    // unreadable system bundle is passed over, while an unreadable extra one is an error.
    if (auto system = read_file(info->cainfo)) certificates = *system + "\n";
  }
  return certificates + *extra;
}

HttpClient::HttpClient(std::shared_ptr<HttpTransport> transport)
    : m_transport(std::move(transport)) {}

HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(Proxy proxy, std::string extra_ca_bundle,
                                                       std::stop_token stop) {
  auto certificates = ca_certificates_with(extra_ca_bundle);
  if (!certificates) return certificates.failure();
  auto transport = HttpTransport::create(proxy, std::move(*certificates), std::move(stop));
  if (!transport) return transport.failure();
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(*transport)));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  // It must not run on the transport's own thread either: that thread delivers the answer this
  // call waits for.
  KAVLO_ASSERT_NOT_MAIN_THREAD();
  // The transport calls back on its own thread; this call waits for the whole answer.
  struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<ResponseHead>> head;
    std::optional<Status> ended;
    std::string body;
  };
  auto exchange = std::make_shared<Exchange>();
  StreamRequest outgoing{request.method,          request.url,         request.headers,
                         pull_from(request.body), request.body.size(), request.body_limit};
  auto transfer = m_transport->start(std::move(outgoing), [exchange](Result<ResponseHead> head) {
    std::lock_guard lock(exchange->mutex);
    exchange->head = std::move(head);
    exchange->changed.notify_all();
  });
  if (!transfer) return transfer.failure();

  std::unique_lock lock(exchange->mutex);
  exchange->changed.wait(lock, [&] { return exchange->head.has_value(); });
  if (!*exchange->head) return fail(exchange->head->error());
  // Each piece asks for the next until the body ends.
  std::function<void(BodyPiece)> take = [exchange, &take, &transfer](BodyPiece piece) {
    // Pieces "ab", "cd" and then an empty one make the body "abcd" and a successful end.
    std::unique_lock inner(exchange->mutex);
    if (!piece) {
      exchange->ended = piece.failure();
    } else if (piece->empty()) {
      exchange->ended = Status();
    } else {
      exchange->body += *piece;
      // read may call `take` at once on this same thread if bytes are already held, and locking
      // the mutex twice would deadlock.
      inner.unlock();
      (*transfer)->read(take);
      return;
    }
    exchange->changed.notify_all();
  };
  lock.unlock();
  (*transfer)->read(take);
  lock.lock();
  // Waiting for the end also keeps `take` and `transfer` alive, which the callbacks use by
  // reference.
  exchange->changed.wait(lock, [&] { return exchange->ended.has_value(); });
  if (!*exchange->ended) return fail(exchange->ended->error());
  HttpResponse response{(*exchange->head)->status, std::move((*exchange->head)->headers),
                        std::move(exchange->body)};
  return response;
}

}  // namespace support

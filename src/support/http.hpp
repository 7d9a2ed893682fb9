#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/headers.hpp"
#include "support/http_transport.hpp"
#include "support/result.hpp"

namespace support {

struct HttpRequest {
  std::string method = "GET";  // sent as given, standard or not
  std::string url{};
  Headers headers{};
  std::string body{};  // sent byte for byte; sent (with length 0) even when empty for POST and PUT
  RequestOptions options{};
};

struct HttpResponse {
  long status = 0;
  // The final response's header fields in the order received, names in lower case.
  Headers headers{};
  std::string body{};
};

// The system's CA certificates followed by those of `extra_bundle` (a PEM file), as one PEM text
// for curl's CA blob; empty when `extra_bundle` is empty (curl then uses the system's bundle).
// The error is the system's text when the extra bundle cannot be read.
Result<std::string> ca_certificates_with(const std::string& extra_bundle);

// A blocking client over an HttpTransport for callers that want whole bodies in memory:
// redirects followed and limits applied only as each request's options say, no headers beyond
// those HTTP needs. Connections are kept and reused across calls from any thread. One client
// serves a purpose for the program's whole run, so that its connections and its thread are
// made once. Thread-safe.
class HttpClient {
 public:
  // `extra_ca_bundle` names a PEM file whose certificates are trusted besides the system's.
  // Once `stop` is requested, every transfer in flight is aborted at once and later ones fail
  // at once, so that no thread stays in a transfer when the program ends.
  static Result<std::shared_ptr<HttpClient>> create(Proxy proxy, std::string extra_ca_bundle = "",
                                                    std::stop_token stop = {});
  // A client whose transfers go through `transport`, sharing its thread and its connections.
  static std::shared_ptr<HttpClient> over(std::shared_ptr<HttpTransport> transport);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole response. A transfer that fails at any point,
  // including a body cut short, is an error carrying curl's text; a failure that the request's
  // options name (a stop, a time or stall limit, the body limit) has their kind.
  Result<HttpResponse> send(const HttpRequest& request);

 private:
  explicit HttpClient(std::shared_ptr<HttpTransport> transport);

  std::shared_ptr<HttpTransport> m_transport;
};

}  // namespace support

/*
 * Performs one blocking https GET with a curl easy handle and collects the answer in memory. While
 * curl_easy_perform runs, curl hands body pieces to on_body and asks on_progress whether to go on;
 * both reach their state through raw pointers, so the Transfer and the caller's options must
 * outlive that call. An HTTP error status is not a failure here: it is returned with the body for
 * the caller to judge.
 */
#include "update/fetch.hpp"

#include <curl/curl.h>

#include <memory>


namespace update {

namespace {

using support::fail;
using support::Result;

constexpr long kMaxRedirects = 5;

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool too_long = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // A body of exactly the limit passes: with a limit of 10 and 8 bytes held, 2 more are kept and 3
  // more end the transfer. With max_body left at 0, the first non-empty piece fails.
  if (transfer->body.size() + length > transfer->limit) {
    transfer->too_long = true;
    return 0;  // curl ends the transfer with a write error
  }
  transfer->body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes curl abort the transfer.
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<FetchResponse> fetch(const std::string& url, const FetchOptions& options) {
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* curl = handle.get();
  // curl keeps only a pointer to this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (!options.accept.empty()) {
    const std::string line = "Accept: " + options.accept;
    headers.reset(curl_slist_append(nullptr, line.c_str()));
    if (!headers) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  Transfer transfer{.body = {}, .limit = options.max_body, .too_long = false};
  // Starts out empty, so an empty first byte after a failure means curl left no detail and the
  // code's general text is used.
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps curl from using signals for its time-outs, which matters in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.timeout.count()));
  if (options.limit == TimeLimit::kWholeRequest) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.timeout.count()));
  } else {
    // With a time-out of 30 seconds, a transfer that stays under 1024 bytes a second for 30
    // seconds fails, and 7200 seconds is the ceiling for any transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kMinimumRate);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT,
                     static_cast<long>(std::chrono::seconds(kLongestTransfer).count()));
  }
  if (!options.ca_certificates.empty()) {
    // The copy flag lets curl keep its own bytes, so the blob may go out of scope before the
    // transfer starts.
    curl_blob blob{.data = const_cast<char*>(options.ca_certificates.data()),
                   .len = options.ca_certificates.size(),
                   .flags = CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (options.stop.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &options.stop);
    // curl calls the progress function only once this is switched to 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  CURLcode code = curl_easy_perform(curl);
  // Tested before the code, which would report this case only as a write error.
  if (transfer.too_long)
    return fail("The answer is larger than " + std::to_string(options.max_body) + " bytes");
  if (code != CURLE_OK) return fail(error_text[0] ? error_text : curl_easy_strerror(code));
  FetchResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace update

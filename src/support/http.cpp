#include "support/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>

#include "support/files.hpp"

namespace support {
namespace {

// Idle handles kept for reuse, each with its own open connections. Beyond this many
// concurrent calls, handles are closed after use.
constexpr std::size_t kMaxIdleHandles = 16;

void ensure_curl_initialised() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// RFC 9110 token characters: what a method or a header name may consist of.
bool is_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// A header value must not smuggle in further header lines.
bool is_header_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// "scheme://authority" of a URL, to hand a call a handle whose connections may fit.
std::string_view origin_key(std::string_view url) {
  std::size_t start = url.find("://");
  if (start == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", start + 3));
}

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

Status append(CurlList& list, const std::string& line) {
  curl_slist* extended = curl_slist_append(list.get(), line.c_str());
  if (!extended) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  list.release();
  list.reset(extended);
  return {};
}

struct Transfer {
  HttpResponse response;
  bool head_complete = false;
  bool body_started = false;
};

// curl callbacks must not throw; a return value other than the size given aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  try {
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Trailers after the body are not part of the response head.
    if (transfer.body_started) return length;
    if (line.empty()) {
      transfer.head_complete = true;
      return length;
    }
    auto& headers = transfer.response.headers;
    // Each status line starts a new head (interim 1xx answers, a proxy's CONNECT answer).
    if (line.starts_with("HTTP/")) {
      headers.clear();
      transfer.head_complete = false;
      return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().value += " ";
      headers.back().value += trim(line);
      return length;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), to_lower);
    headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    return length;
  } catch (...) {
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    transfer.body_started = true;
    transfer.response.body.append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

}  // namespace

struct HttpClient::State {
  Proxy proxy = Proxy::none;
  std::stop_token stop;
  // The system's trusted certificates followed by the extra ones; empty when there are none
  // extra, so curl's own defaults apply.
  std::string ca_certificates;

  // Name lookups and TLS sessions are shared between all calls. Connections are not: curl
  // does not support sharing its connection cache between threads, so each handle keeps its
  // own and idle handles are reused instead.
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  std::mutex idle_mutex;
  std::vector<std::pair<CurlEasy, std::string>> idle;  // handle, origin it last talked to

  ~State() {
    idle.clear();
    if (share) curl_share_cleanup(share);
  }

  CurlEasy take_handle(std::string_view url) {
    std::string_view key = origin_key(url);
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        auto match = std::find_if(idle.rbegin(), idle.rend(),
                                  [&](const auto& entry) { return entry.second == key; });
        auto chosen = match != idle.rend() ? std::prev(match.base()) : std::prev(idle.end());
        CurlEasy handle = std::move(chosen->first);
        idle.erase(chosen);
        curl_easy_reset(handle.get());
        return handle;
      }
    }
    return CurlEasy(curl_easy_init());
  }

  void return_handle(CurlEasy handle, std::string_view url) {
    std::lock_guard lock(idle_mutex);
    if (idle.size() < kMaxIdleHandles) idle.emplace_back(std::move(handle), origin_key(url));
  }
};

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}

// Called by curl often while data flows and about once a second while it waits; a non-zero
// answer aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

}  // namespace

Result<std::string> ca_certificates_with(const std::string& extra_bundle) {
  if (extra_bundle.empty()) return std::string();
  auto extra = read_file(extra_bundle);
  if (!extra) return fail(extra.error());
  std::string certificates;
  // A CA blob replaces curl's default bundle file, so the system bundle goes in first.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info->cainfo) {
    if (auto system = read_file(info->cainfo)) certificates = *system + "\n";
  }
  return certificates + *extra;
}

HttpClient::HttpClient(std::unique_ptr<State> state) : m_state(std::move(state)) {}

HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(Proxy proxy, std::string extra_ca_bundle,
                                                       std::stop_token stop) {
  ensure_curl_initialised();
  auto state = std::make_unique<State>();
  state->proxy = proxy;
  state->stop = std::move(stop);
  auto certificates = ca_certificates_with(extra_ca_bundle);
  if (!certificates) return fail(certificates.error());
  state->ca_certificates = std::move(*certificates);
  state->share = curl_share_init();
  if (!state->share) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (CURLSHcode code = curl_share_setopt(state->share, CURLSHOPT_SHARE, data)) {
      return fail(curl_share_strerror(code));
    }
  }
  curl_share_setopt(state->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(state->share, CURLSHOPT_USERDATA, &state->share_locks);
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(state)));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  const std::string& method = request.method;
  if (!is_token(method)) return fail(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
  bool is_head = method == "HEAD";
  // Browsers send an empty body with its length for POST and PUT only; servers expect that.
  bool has_body = !is_head && (!request.body.empty() || method == "POST" || method == "PUT");

  CurlList header_lines;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) {
      return fail(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
    }
    // "Name;" is curl's way to send a header with an empty value; "Name:" would remove it.
    Status added = append(header_lines, value.empty() ? name + ";" : name + ": " + value);
    if (!added) return fail(added.error());
  }
  // Left to itself curl would add "Accept: */*", a form content type for bodies and
  // "Expect: 100-continue" for larger ones; "Name:" suppresses each. The caller decides what
  // the server sees.
  std::vector<std::string> suppressed = {"Expect:"};
  if (!find_header(request.headers, "accept")) suppressed.push_back("Accept:");
  if (has_body && !find_header(request.headers, "content-type"))
    suppressed.push_back("Content-Type:");
  for (const auto& line : suppressed) {
    Status added = append(header_lines, line);
    if (!added) return fail(added.error());
  }

  if (m_state->stop.stop_requested()) return fail(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));

  CurlEasy handle = m_state->take_handle(request.url);
  if (!handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* curl = handle.get();
  Transfer transfer;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_SHARE, m_state->share);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (m_state->proxy == Proxy::none) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }
  if (!m_state->ca_certificates.empty()) {
    curl_blob blob{.data = m_state->ca_certificates.data(),
                   .len = m_state->ca_certificates.size(),
                   .flags = CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (m_state->stop.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_state->stop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  if (is_head) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (!is_head && method != (has_body ? "POST" : "GET")) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  }
  // The handle must not keep pointers into this call's buffers while it waits for reuse.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  m_state->return_handle(std::move(handle), request.url);
  if (code != CURLE_OK) return fail(error_text[0] ? error_text : curl_easy_strerror(code));
  // curl takes a connection closed in the middle of the head as the end of a response
  // without a body; that answer is as broken as a body cut short.
  if (!transfer.head_complete) return fail(curl_easy_strerror(CURLE_PARTIAL_FILE));
  return std::move(transfer.response);
}

}  // namespace support

#include "support/http_transport.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "support/curl_handles.hpp"

namespace support {
namespace {

// How long the loop sleeps when curl has nothing due; every change wakes it before that.
constexpr int kIdleWaitMs = 10000;

void ensure_curl_initialised() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string aborted_text() { return curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK); }
std::string over_limit_text() { return curl_easy_strerror(CURLE_FILESIZE_EXCEEDED); }

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::kTimedOut;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::kTooLarge;
    default:
      return ErrorKind::kOther;
  }
}

long whole_seconds(std::chrono::seconds time) { return static_cast<long>(time.count()); }

Status append(CurlList& list, const std::string& line) {
  curl_slist* extended = curl_slist_append(list.get(), line.c_str());
  if (!extended) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  // The old head is now part of `extended`, which takes its place without freeing it.
  static_cast<void>(list.release());
  list.reset(extended);
  return {};
}

// The header lines as curl takes them. Left to itself curl would add "Accept: */*", a form
// content type for bodies and "Expect: 100-continue" for larger ones; "Name:" suppresses each,
// so the caller decides what the server sees.
Result<CurlList> header_lines(const Headers& headers, bool has_body) {
  CurlList lines;
  for (const Header& header : headers) {
    if (!is_sendable(header)) return fail(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
    // "Name;" is curl's way to send a header with an empty value; "Name:" would remove it.
    Status added =
        append(lines, header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    if (!added) return added.failure();
  }
  std::vector<std::string> suppressed = {"Expect:"};
  if (!find_header(headers, "accept")) suppressed.push_back("Accept:");
  if (has_body && !find_header(headers, "content-type")) suppressed.push_back("Content-Type:");
  for (const auto& line : suppressed) {
    Status added = append(lines, line);
    if (!added) return added.failure();
  }
  return lines;
}

}  // namespace

struct Transfer::State {
  // Set up before the transfer starts; afterwards used on the loop's thread only.
  CurlEasy easy;
  CurlList header_lines;
  BodyPull body;
  char error_text[CURL_ERROR_SIZE] = {};
  ResponseHead head;
  bool head_complete = false;
  bool body_started = false;
  std::uint64_t body_limit = kNoBodyLimit;
  std::uint64_t received = 0;  // body bytes taken from curl
  bool over_limit = false;
  TransportLoop* loop = nullptr;

  // Guarded by the loop's mutex.
  HeadReady head_ready;  // empty once called
  std::string held;      // body bytes not yet taken by the consumer
  PieceReady waiting;    // a read waiting for bytes
  bool paused = false;
  bool resume = false;
  bool cancelled = false;
  std::optional<Status> outcome;  // set once the transfer has ended

  // Cancels the transfer when the request's stop is requested. Dropped once it has ended, and
  // never while the loop's mutex is held, since its callback takes that mutex.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
};

using TransferState = std::shared_ptr<Transfer::State>;

struct TransportLoop {
  CurlMulti multi;
  Proxy proxy = Proxy::kNone;
  std::string ca_certificates;

  std::mutex mutex;
  // Guarded by the mutex.
  std::vector<TransferState> added;    // started, not yet handed to curl
  std::vector<TransferState> touched;  // asked to resume or to cancel
  std::vector<std::function<void()>> posted;
  bool stopping = false;  // transfers are refused and ended
  bool quitting = false;  // the thread is to end
  std::size_t held_bytes = 0;
  std::size_t peak_held_bytes = 0;

  // The loop's thread only.
  std::map<CURL*, TransferState> active;

  void wake() { curl_multi_wakeup(multi.get()); }

  // Has the loop end the transfer on its next turn, unless it has ended already.
  void cancel(const TransferState& transfer);
  void run();
  void finish(const TransferState& transfer, Status outcome);
  void end_all();
};

namespace {

// curl callbacks must not throw; a return value other than the size given aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer::State*>(user);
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
    auto& headers = transfer.head.headers;
    // Each status line starts a new head (interim 1xx answers, a proxy's CONNECT answer).
    if (line.starts_with("HTTP/")) {
      headers.clear();
      transfer.head_complete = false;
      return length;
    }
    add_received_line(line, headers);
    return length;
  } catch (...) {
    return 0;
  }
}

ResponseHead final_head(Transfer::State& transfer) {
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &transfer.head.status);
  return std::move(transfer.head);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer::State*>(user);
  TransportLoop& loop = *transfer.loop;
  std::size_t length = size * count;
  try {
    transfer.body_started = true;
    HeadReady head_ready;
    PieceReady ready;
    std::string piece;
    {
      std::lock_guard lock(loop.mutex);
      if (transfer.cancelled) return 0;
      // The consumer has not taken what it was given: wait for it; curl hands these bytes
      // again on resuming.
      if (transfer.held.size() >= kHeldBodyBytes) {
        transfer.paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      // Failing the write ends the transfer and closes its connection.
      if (length > transfer.body_limit - transfer.received) {
        transfer.over_limit = true;
        return 0;
      }
      transfer.received += length;
      transfer.held.append(data, length);
      loop.held_bytes += length;
      loop.peak_held_bytes = std::max(loop.peak_held_bytes, loop.held_bytes);
      head_ready = std::move(transfer.head_ready);
      transfer.head_ready = nullptr;
      if (transfer.waiting) {
        ready = std::move(transfer.waiting);
        transfer.waiting = nullptr;
        loop.held_bytes -= transfer.held.size();
        piece = std::move(transfer.held);
        transfer.held.clear();
      }
    }
    if (head_ready) head_ready(final_head(transfer));
    if (ready) ready(std::move(piece));
    return length;
  } catch (...) {
    return 0;
  }
}

size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer::State*>(user);
  try {
    auto written = transfer.body(buffer, size * count);
    if (!written) return CURL_READFUNC_ABORT;
    return std::min(*written, size * count);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

// A transfer waiting for one of its host's connections is started by curl in the very turn that
// frees one, before the loop has taken a cancel that came meanwhile; it must not connect then.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& transfer = *static_cast<Transfer::State*>(user);
  {
    std::lock_guard lock(transfer.loop->mutex);
    if (transfer.cancelled) return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

BodyPull pull_from(std::string body) {
  return [body = std::make_shared<std::string>(std::move(body)), sent = std::size_t{0}](
             char* buffer, std::size_t size) mutable -> Result<std::size_t> {
    std::size_t n = std::min(size, body->size() - sent);
    std::memcpy(buffer, body->data() + sent, n);
    sent += n;
    return n;
  };
}

BodyPull pull_from(Pieces body) {
  return [body = std::make_shared<Pieces>(std::move(body))](
             char* buffer, std::size_t size) -> Result<std::size_t> {
    return body->take(buffer, size);
  };
}

void TransportLoop::finish(const TransferState& transfer, Status result) {
  HeadReady head_ready;
  PieceReady ready;
  {
    std::lock_guard lock(mutex);
    if (transfer->outcome) return;
    transfer->outcome = std::move(result);
    head_ready = std::move(transfer->head_ready);
    transfer->head_ready = nullptr;
    if (transfer->waiting && transfer->held.empty()) {
      ready = std::move(transfer->waiting);
      transfer->waiting = nullptr;
    }
    // A failed transfer's bytes are of no use to anyone.
    if (!*transfer->outcome) {
      held_bytes -= transfer->held.size();
      transfer->held.clear();
      transfer->held.shrink_to_fit();
    }
  }
  transfer->on_stop.reset();
  const Status& outcome = *transfer->outcome;
  if (head_ready) {
    if (outcome) {
      head_ready(final_head(*transfer));
    } else {
      head_ready(outcome.failure());
    }
  }
  if (ready) ready(outcome ? BodyPiece(std::string()) : BodyPiece(outcome.failure()));
  // The source of the request's body may hold its bytes; they are not needed any more.
  transfer->body = nullptr;
}

void TransportLoop::cancel(const TransferState& transfer) {
  std::lock_guard lock(mutex);
  if (transfer->outcome || transfer->cancelled) return;
  transfer->cancelled = true;
  touched.push_back(transfer);
  wake();
}

void TransportLoop::end_all() {
  std::vector<TransferState> ending;
  for (auto& [easy, transfer] : active) {
    curl_multi_remove_handle(multi.get(), easy);
    ending.push_back(transfer);
  }
  active.clear();
  {
    std::lock_guard lock(mutex);
    for (auto& transfer : added) ending.push_back(std::move(transfer));
    added.clear();
    touched.clear();
  }
  for (const auto& transfer : ending) finish(transfer, fail(ErrorKind::kCancelled, aborted_text()));
}

void TransportLoop::run() {
  for (;;) {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex);
      work.swap(posted);
    }
    for (auto& step : work) {
      try {
        step();
      } catch (...) {
        // The work's owner answers for it; the loop must go on for everyone else.
      }
    }
    std::vector<TransferState> starting;
    std::vector<TransferState> stopped;
    std::vector<TransferState> changed;
    bool ending = false;
    bool quit = false;
    {
      std::lock_guard lock(mutex);
      // Work posted meanwhile waits for the next turn, which the posting woke.
      // A stop token can cancel a transfer while it is still being added, before it is active
      // here: such a transfer never starts.
      for (auto& transfer : added) {
        (transfer->cancelled ? stopped : starting).push_back(std::move(transfer));
      }
      added.clear();
      changed.swap(touched);
      ending = stopping;
      quit = quitting;
    }
    for (auto& transfer : stopped) finish(transfer, fail(ErrorKind::kCancelled, aborted_text()));
    if (ending || quit) {
      for (auto& transfer : starting) finish(transfer, fail(ErrorKind::kCancelled, aborted_text()));
      end_all();
      if (quit) {
        std::lock_guard lock(mutex);
        if (posted.empty()) return;
        continue;
      }
    }
    for (auto& transfer : starting) {
      CURL* easy = transfer->easy.get();
      if (CURLMcode code = curl_multi_add_handle(multi.get(), easy)) {
        finish(transfer, fail(curl_multi_strerror(code)));
        continue;
      }
      active.emplace(easy, std::move(transfer));
    }
    for (auto& transfer : changed) {
      auto found = active.find(transfer->easy.get());
      if (found == active.end()) continue;
      bool cancel = false;
      bool resume = false;
      {
        std::lock_guard lock(mutex);
        cancel = transfer->cancelled;
        resume = transfer->resume && !cancel;
        if (resume) {
          transfer->resume = false;
          transfer->paused = false;
        }
      }
      if (cancel) {
        curl_multi_remove_handle(multi.get(), found->first);
        active.erase(found);
        finish(transfer, fail(ErrorKind::kCancelled, aborted_text()));
      } else if (resume) {
        curl_easy_pause(found->first, CURLPAUSE_CONT);
      }
    }

    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = active.find(message->easy_handle);
      if (found == active.end()) continue;
      TransferState transfer = std::move(found->second);
      active.erase(found);
      CURLcode code = message->data.result;
      curl_multi_remove_handle(multi.get(), transfer->easy.get());
      Status outcome;
      if (transfer->over_limit) {
        outcome = fail(ErrorKind::kTooLarge, over_limit_text());
      } else if (code != CURLE_OK) {
        outcome = fail(kind_of(code),
                       transfer->error_text[0] ? transfer->error_text : curl_easy_strerror(code));
      } else if (!transfer->head_complete) {
        // curl takes a connection closed in the middle of the head as the end of a response
        // without a body; that answer is as broken as a body cut short.
        outcome = fail(curl_easy_strerror(CURLE_PARTIAL_FILE));
      }
      finish(transfer, std::move(outcome));
    }
    // curl shortens the wait to its next timer: time limits and stall checks end on time.
    curl_multi_poll(multi.get(), nullptr, 0, kIdleWaitMs, nullptr);
  }
}

Transfer::Transfer(std::shared_ptr<TransportLoop> loop, std::shared_ptr<State> state)
    : m_loop(std::move(loop)), m_state(std::move(state)) {}

Transfer::~Transfer() { cancel(); }

void Transfer::read(PieceReady ready) {
  BodyPiece piece = std::string();
  {
    std::lock_guard lock(m_loop->mutex);
    if (m_state->held.empty() && !m_state->outcome) {
      m_state->waiting = std::move(ready);
      return;
    }
    if (!m_state->held.empty()) {
      m_loop->held_bytes -= m_state->held.size();
      piece = std::move(m_state->held);
      m_state->held.clear();
      if (m_state->paused && !m_state->resume && !m_state->outcome) {
        m_state->resume = true;
        m_loop->touched.push_back(m_state);
        m_loop->wake();
      }
    } else if (!*m_state->outcome) {
      piece = m_state->outcome->failure();
    }
  }
  ready(std::move(piece));
}

void Transfer::cancel() { m_loop->cancel(m_state); }

HttpTransport::HttpTransport(std::shared_ptr<TransportLoop> loop) : m_loop(std::move(loop)) {}

Result<std::shared_ptr<HttpTransport>> HttpTransport::create(Proxy proxy,
                                                             std::string ca_certificates,
                                                             std::stop_token stop) {
  ensure_curl_initialised();
  auto loop = std::make_shared<TransportLoop>();
  loop->multi.reset(curl_multi_init());
  if (!loop->multi) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  // A page holding thousands of requests must take neither thousands of descriptors here nor
  // every worker of its runtime.
  curl_multi_setopt(loop->multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
  loop->proxy = proxy;
  loop->ca_certificates = std::move(ca_certificates);
  std::shared_ptr<HttpTransport> transport(new HttpTransport(loop));
  transport->m_on_stop.emplace(std::move(stop), [raw = loop.get()] {
    std::lock_guard lock(raw->mutex);
    raw->stopping = true;
    raw->wake();
  });
  transport->m_thread = std::thread([loop] { loop->run(); });
  return transport;
}

HttpTransport::~HttpTransport() {
  m_on_stop.reset();
  {
    std::lock_guard lock(m_loop->mutex);
    m_loop->quitting = true;
    m_loop->wake();
  }
  // The last owner may let go inside one of the transport's own callbacks.
  if (m_thread.get_id() == std::this_thread::get_id()) {
    m_thread.detach();
  } else {
    m_thread.join();
  }
}

void HttpTransport::post(std::function<void()> work) {
  std::lock_guard lock(m_loop->mutex);
  m_loop->posted.push_back(std::move(work));
  m_loop->wake();
}

std::size_t HttpTransport::peak_held_bytes() const {
  std::lock_guard lock(m_loop->mutex);
  return m_loop->peak_held_bytes;
}

Result<std::unique_ptr<Transfer>> HttpTransport::start(StreamRequest request, HeadReady head) {
  const std::string& method = request.method;
  const RequestOptions& options = request.options;
  if (!is_token(method)) return fail(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
  if (options.stop.stop_requested()) return fail(ErrorKind::kCancelled, aborted_text());
  bool is_head = method == "HEAD";
  // Browsers send an empty body with its length for POST and PUT only; servers expect that.
  bool has_body = !is_head && (request.body_size > 0 || method == "POST" || method == "PUT");
  auto lines = header_lines(request.headers, has_body);
  if (!lines) return lines.failure();

  auto transfer = std::make_shared<Transfer::State>();
  transfer->easy.reset(curl_easy_init());
  if (!transfer->easy) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  transfer->header_lines = std::move(*lines);
  transfer->body = std::move(request.body);
  transfer->head_ready = std::move(head);
  transfer->loop = m_loop.get();
  transfer->body_limit = options.body_limit;

  CURL* curl = transfer->easy.get();
  curl_easy_setopt(curl, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->error_text);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR,
                   options.protocols == Protocols::kHttpsOnly ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (options.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (options.time_limit.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
  }
  if (options.stall) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.stall->bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, whole_seconds(options.stall->over));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, whole_seconds(options.stall->over));
  }
  if (m_loop->proxy == Proxy::kNone) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }
  if (!m_loop->ca_certificates.empty()) {
    curl_blob blob{.data = m_loop->ca_certificates.data(),
                   .len = m_loop->ca_certificates.size(),
                   .flags = CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer->header_lines.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, transfer.get());
  // A length over the limit is refused before any of the body is read.
  if (options.body_limit != kNoBodyLimit) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.body_limit));
  }
  if (is_head) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, transfer.get());
  }
  if (!is_head && method != (has_body ? "POST" : "GET")) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (options.stop.stop_possible()) {
    // A stop requested from here on runs the callback at once, which queues the cancel.
    transfer->on_stop.emplace(options.stop, [loop = m_loop.get(), weak = std::weak_ptr(transfer)] {
      if (auto stopped = weak.lock()) loop->cancel(stopped);
    });
  }
  {
    std::lock_guard lock(m_loop->mutex);
    if (m_loop->stopping || m_loop->quitting) return fail(ErrorKind::kCancelled, aborted_text());
    m_loop->added.push_back(transfer);
    m_loop->wake();
  }
  return std::make_unique<Transfer>(m_loop, std::move(transfer));
}

}  // namespace support

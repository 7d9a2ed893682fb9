#include "platform/gtk/schemes.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>

#include "platform/gtk/body_stream.hpp"
#include "support/ascii.hpp"

namespace kavlo::platform::gtk {

namespace {

// WebKit's request body stream gives no length and cannot seek, and a runtime is sent each
// body with its length, so it is read whole before it is sent: in pieces, which are never moved
// once read and are let go as they are sent. Most bodies fit the first, smaller one.
constexpr std::size_t kFirstBodyPiece = std::size_t{64} << 10;
constexpr std::size_t kBodyPiece = std::size_t{1} << 20;
constexpr int kNotFound = 404;
constexpr int kContentTooLarge = 413;
constexpr const char* kUnanswered = "the request ended without an answer";
constexpr const char* kUnreadable = "the request's body could not be read";

// The request stays with WebKit until it is finished exactly once, on the main thread.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : m_request(Ref<WebKitURISchemeRequest>::retain(request)) {}

  ~PendingRequest() {
    post_to_main([request = std::move(m_request), answered = m_answered.load()] {
      if (answered) return;
      OwnedError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, kUnanswered));
      webkit_uri_scheme_request_finish_error(request.get(), error.get());
    });
  }

  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  bool claim() { return !m_answered.exchange(true); }

  // Finishing a request whose page has gone away is harmless.
  void finish(SchemeResponse response) const {
    Ref<GInputStream> stream;
    gint64 length = -1;  // a streamed body's length is known only at its end
    if (response.body_stream) {
      stream = Ref<GInputStream>::adopt(body_input_stream_new(std::move(response.body_stream)));
    } else {
      // The page reads the body where it is; nothing is copied here.
      length = static_cast<gint64>(response.body.size());
      auto* body = new std::string(std::move(response.body));
      auto bytes = Ref<GBytes>::adopt(g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer held) { delete static_cast<std::string*>(held); },
          body));
      stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    }
    auto answer =
        Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                          nullptr);
    if (auto type = support::find_header(response.headers, "content-type")) {
      webkit_uri_scheme_response_set_content_type(answer.get(), type->c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers) {
      if (header.value.find_first_of("\r\n") != std::string::npos) continue;
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(m_request.get(), answer.get());
  }

 private:
  Ref<WebKitURISchemeRequest> m_request;
  std::atomic<bool> m_answered = false;
};

void collect_header(const char* name, const char* value, gpointer data) {
  static_cast<Headers*>(data)->push_back(Header{support::ascii_lower(name), value ? value : ""});
}

// A body that cannot be read whole is not sent in part; nothing when it is longer than
// `limit`, which is found before much more than that has been read.
Result<std::optional<support::Pieces>> read_body(GInputStream* stream, std::size_t limit) {
  support::Pieces body;
  for (std::size_t size = kFirstBodyPiece;; size = kBodyPiece) {
    std::string piece(size, '\0');
    gsize filled = 0;
    GError* error = nullptr;
    if (!g_input_stream_read_all(stream, piece.data(), piece.size(), &filled, nullptr, &error)) {
      OwnedError owned(error);
      return support::fail(owned ? owned->message : kUnreadable);
    }
    if (filled > limit - std::min(limit, body.size())) return std::optional<support::Pieces>();
    const bool last = filled < size;
    piece.resize(filled);
    if (last) piece.shrink_to_fit();
    body.append(std::move(piece));
    if (last) return std::optional<support::Pieces>(std::move(body));
  }
}

void dispatch(SchemeEntry& entry, WebKitURISchemeRequest* request, SchemeRequest incoming) {
  const View* view = find_view(*entry.state, webkit_uri_scheme_request_get_web_view(request));
  auto pending = std::make_shared<PendingRequest>(request);
  Responder respond = [pending](SchemeResponse response) {
    if (!pending->claim()) return;
    post_to_main([pending, response = std::move(response)]() mutable {
      pending->finish(std::move(response));
    });
  };
  entry.handler(view ? view->label : std::string(), std::move(incoming), std::move(respond));
}

// A request whose body is being read on a worker, so that the main thread copies none of it.
struct BodyRead {
  SchemeEntry* entry;
  Ref<WebKitURISchemeRequest> request;
  Ref<GInputStream> stream;
  SchemeRequest incoming;
  // Until the worker has read it.
  Result<std::optional<support::Pieces>> body = support::fail(kUnreadable);
};

void read_in_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto& read = *static_cast<BodyRead*>(data);
  guarded_callback([&] {
    read.body = read_body(read.stream.get(), read.entry->state->options.request_body_limit);
  });
  g_task_return_boolean(task, TRUE);
}

void body_read(GObject*, GAsyncResult* result, gpointer) {
  auto& read = *static_cast<BodyRead*>(g_task_get_task_data(G_TASK(result)));
  guarded_callback([&] {
    if (read.body && !*read.body) {
      PendingRequest refused(read.request.get());
      (void)refused.claim();
      return refused.finish({kContentTooLarge, {}, {}});
    }
    if (read.body) {
      read.incoming.body = std::move(**read.body);
      return dispatch(*read.entry, read.request.get(), std::move(read.incoming));
    }
    // The page's request fails as a load that broke off; no handler sees a part of it.
    OwnedError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, read.body.error().c_str()));
    webkit_uri_scheme_request_finish_error(read.request.get(), error.get());
  });
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  guarded_callback([&] {
    SchemeRequest incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method ? method : "GET";
    incoming.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(headers, collect_header, &incoming.headers);
    }
    auto stream = Ref<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return dispatch(*entry, request, std::move(incoming));
    auto* read = new BodyRead{entry, Ref<WebKitURISchemeRequest>::retain(request),
                              std::move(stream), std::move(incoming)};
    GTask* task = g_task_new(nullptr, nullptr, body_read, nullptr);
    g_task_set_task_data(task, read, [](gpointer held) { delete static_cast<BodyRead*>(held); });
    g_task_run_in_thread(task, read_in_worker);
    g_object_unref(task);
  });
}

// The asset's name inside the loader: the URL's decoded path without its leading slash.
std::string asset_path(const std::string& url) {
  auto uri = Ref<GUri>::adopt(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return {};
  std::string path = g_uri_get_path(uri.get());
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return path.empty() ? "index.html" : path;
}

}  // namespace

std::string asset_url(const std::string& asset_scheme, const std::string& url) {
  if (g_uri_peek_scheme(url.c_str()) != nullptr) return url;
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return asset_scheme + "://localhost/" + path;
}

void register_scheme(ShellState& state, const std::string& name, SchemeHandler handler) {
  if (auto known = state.schemes.find(name); known != state.schemes.end()) {
    known->second->handler = std::move(handler);  // WebKit takes each name only once
    return;
  }
  auto entry = std::make_unique<SchemeEntry>(SchemeEntry{&state, name, std::move(handler)});
  webkit_web_context_register_uri_scheme(state.context.get(), name.c_str(), on_request, entry.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  state.schemes[name] = std::move(entry);
}

void register_asset_scheme(ShellState& state) {
  register_scheme(state, state.options.asset_scheme,
                  [&state](const std::string&, SchemeRequest request, Responder respond) {
                    std::optional<Asset> asset;
                    if (state.assets) asset = state.assets(asset_path(request.url));
                    if (!asset) return respond(SchemeResponse{kNotFound, {}, {}});
                    respond(SchemeResponse{
                        200, {Header{"content-type", asset->mime_type}}, std::move(asset->body)});
                  });
}

}  // namespace kavlo::platform::gtk

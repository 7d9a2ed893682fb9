#include "editor_proxy/editor_proxy.hpp"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/editor_url.hpp"
#include "core/labels.hpp"
#include "core/limits.hpp"
#include "support/http_transport.hpp"
#include "support/url.hpp"

namespace kavlo::editor_proxy {

namespace {

constexpr int kForbidden = 403;
constexpr int kBadGateway = 502;
constexpr int kNoRuntime = 503;

// The only headers that cross the proxy, each way, in the order they are passed on.
constexpr std::array<const char*, 4> kRequestHeaders = {"accept", "content-type", "if-match",
                                                        "x-kavlo-request-id"};
constexpr std::array<const char*, 5> kResponseHeaders = {
    "content-type", "cache-control", "etag", "content-disposition", "x-content-type-options"};

platform::SchemeResponse bare(int status) { return {status, {}, {}}; }

// The rest of a body whose head has been answered: the pieces already taken, then the
// transfer's own, as the page asks for them. Dropping it cancels the transfer.
class ForwardedBody final : public platform::BodySource {
 public:
  ForwardedBody(std::string taken, std::unique_ptr<support::Transfer> transfer)
      : m_taken(std::move(taken)), m_transfer(std::move(transfer)) {}

  void next(std::function<void(support::Result<std::string>)> ready) override {
    if (!m_taken.empty()) return ready(std::exchange(m_taken, {}));
    m_transfer->read(std::move(ready));
  }

 private:
  std::string m_taken;
  std::unique_ptr<support::Transfer> m_transfer;
};

// One forwarded request, from its start on the transport's thread to the page's answer.
// A body that ends within the transport's bound is answered whole, so that a runtime breaking
// off in it still gets a 502; a longer one is answered with its status as soon as the bound
// is reached, and then streamed, so that a break ends the page's stream with an error.
struct Forwarding : std::enable_shared_from_this<Forwarding> {
  platform::Responder answer;  // answers once, whatever calls it later
  std::unique_ptr<support::Transfer> transfer;
  platform::SchemeResponse response;

  void on_head(support::Result<support::ResponseHead> head) {
    // The page learns only that the runtime failed it; the cause is of no use to it.
    if (!head) return answer(bare(kBadGateway));
    response.status = static_cast<int>(head->status);
    for (const char* name : kResponseHeaders) {
      if (auto value = support::find_header(head->headers, name)) {
        response.headers.push_back({name, std::move(*value)});
      }
    }
    read_on();
  }

  void read_on() {
    transfer->read(
        [self = shared_from_this()](support::BodyPiece piece) { self->on_piece(piece); });
  }

  void on_piece(support::BodyPiece& piece) {
    if (!piece) return answer(bare(kBadGateway));
    if (piece->empty()) return answer(std::move(response));
    response.body += *piece;
    if (response.body.size() < support::kHeldBodyBytes) return read_on();
    response.body_stream =
        std::make_shared<ForwardedBody>(std::exchange(response.body, {}), std::move(transfer));
    answer(std::move(response));
  }
};

// On the transport's thread: starts the replay at `target`.
void forward(support::HttpTransport& transport, const support::Url& target,
             const std::string& secret, platform::SchemeRequest request,
             platform::Responder respond) {
  auto forwarding = std::make_shared<Forwarding>();
  forwarding->answer = std::move(respond);
  support::StreamRequest outgoing;
  outgoing.method = std::move(request.method);
  outgoing.url = support::to_string(target);
  for (const char* name : kRequestHeaders) {
    if (auto value = support::find_header(request.headers, name)) {
      outgoing.headers.push_back({name, std::move(*value)});
    }
  }
  core::add_runtime_secret(outgoing.headers, secret);
  outgoing.body_size = request.body.size();
  outgoing.body = support::pull_from(std::move(request.body));  // each piece goes once sent
  outgoing.options.body_limit = core::kResponseBodyLimit;
  // The transfer calls back only on this thread, so its start cannot overtake its head.
  auto started = transport.start(std::move(outgoing),
                                 [forwarding](auto head) { forwarding->on_head(std::move(head)); });
  if (!started) return forwarding->answer(bare(kBadGateway));
  forwarding->transfer = std::move(*started);
}

void handle(core::App& app, const std::shared_ptr<support::HttpTransport>& transport,
            const std::string& label, platform::SchemeRequest request,
            platform::Responder respond) {
  // Admission runs on the shell's thread and never blocks; the replay happens on the
  // transport's thread, which no request keeps waiting.
  std::optional<support::Url> page_url;
  if (label.starts_with(core::kEditorPrefix)) page_url = admitted_url(request);
  if (!page_url) {
    respond(bare(kForbidden));
    return;
  }
  // The page waits for exactly one answer, so even an unexpected failure must give one.
  auto once = std::make_shared<std::once_flag>();
  platform::Responder answer = [once,
                                respond = std::move(respond)](platform::SchemeResponse response) {
    std::call_once(*once, [&] { respond(std::move(response)); });
  };
  // On the transport's thread: the replay at the view's runtime, or a 503 when it has none.
  auto replay = [transport, page_url = std::move(*page_url), request = std::move(request),
                 answer](std::optional<core::RuntimeLink> runtime) mutable {
    if (!runtime) return answer(bare(kNoRuntime));
    // Only path and query come from the page; where the request goes is the runtime's address.
    const support::Url target = support::with_path_and_query(runtime->url, std::move(page_url.path),
                                                             std::move(page_url.query));
    try {
      forward(*transport, target, runtime->secret, std::move(request), answer);
    } catch (...) {
      answer(bare(kBadGateway));
    }
  };
  transport->post([&app, transport, label, replay = std::move(replay)]() mutable {
    auto found = app.sessions.live_runtime_if_free(label);
    if (!found.busy) return replay(std::move(found.runtime));
    // Opening or closing a project holds the registry for seconds, and the transport's thread,
    // which every transfer needs, must never wait for it: the lookup waits on the pool.
    app.tasks.submit([&app, transport, label, replay = std::move(replay)]() mutable {
      transport->post(
          [replay = std::move(replay), runtime = app.sessions.live_runtime(label)]() mutable {
            replay(std::move(runtime));
          });
    });
  });
}

}  // namespace

std::optional<support::Url> admitted_url(const platform::SchemeRequest& request) {
  auto url = support::parse_url(request.url);
  if (!url || !core::is_editor_url(*url)) return std::nullopt;
  if (!support::from_origin(request.headers, core::kEditorOrigin)) return std::nullopt;
  return std::move(*url);
}

support::Status register_scheme(core::App& app) {
  std::shared_ptr<support::HttpTransport> shared = app.runtime_transport;
  if (!shared) return support::fail(kClientFailed);
  app.shell.register_scheme(
      core::kEditorScheme, [&app, shared](const std::string& label, platform::SchemeRequest request,
                                          platform::Responder respond) {
        handle(app, shared, label, std::move(request), std::move(respond));
      });
  return {};
}

}  // namespace kavlo::editor_proxy

#include "transport/editor_protocol.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "app/labels.hpp"
#include "support/url.hpp"

namespace editor_protocol {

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

// The address of the runtime that serves the editor view `label`, while that runtime runs.
// The lock covers only the lookup, the liveness question and the copy.
std::optional<std::string> runtime_url(app::App& app, const std::string& label) {
  auto sessions = app.sessions.lock();
  if (!sessions) return std::nullopt;
  // Sessions are keyed by window, but a request names its view, so every entry is looked at.
  for (auto& [window, session] : **sessions) {
    if (session.label != label) continue;
    auto exited = session.child.try_wait();
    if (!exited || exited->has_value()) return std::nullopt;
    return session.url;
  }
  return std::nullopt;
}

platform::SchemeResponse answer(app::App& app, support::HttpClient& client,
                                const std::string& label, platform::SchemeRequest request) {
  std::optional<std::string> base = runtime_url(app, label);
  if (!base) return bare(kNoRuntime);
  auto forwarded = forward(client, *base, std::move(request));
  // The page learns only that the runtime failed it; the cause is of no use to it.
  if (!forwarded) return bare(kBadGateway);
  return std::move(*forwarded);
}

void handle(app::App& app, const std::shared_ptr<support::HttpClient>& client,
            const std::string& label, platform::SchemeRequest request,
            platform::Responder respond) {
  // Admission runs on the shell's thread and never blocks; forwarding goes to the pool.
  if (!label.starts_with(app::kEditorPrefix) || !allowed_request(request)) {
    respond(bare(kForbidden));
    return;
  }
  app.tasks.spawn(
      [&app, client, label, request = std::move(request), respond = std::move(respond)]() mutable {
        // The page waits for exactly one answer, so even an unexpected failure must give one.
        platform::SchemeResponse response = bare(kBadGateway);
        try {
          response = answer(app, *client, label, std::move(request));
        } catch (...) {
        }
        respond(std::move(response));
      });
}

}  // namespace

support::Status register_scheme(app::App& app) {
  auto client = support::HttpClient::create(support::Proxy::none);
  if (!client) return support::fail(std::string(kClientFailed) + ": " + client.error());
  std::shared_ptr<support::HttpClient> shared = std::move(*client);
  app.shell.register_scheme(
      kScheme, [&app, shared](const std::string& label, platform::SchemeRequest request,
                              platform::Responder respond) {
        handle(app, shared, label, std::move(request), std::move(respond));
      });
  return {};
}

bool allowed_request(const platform::SchemeRequest& request) {
  auto url = support::parse_url(request.url);
  if (!url || !owns_url(*url)) return false;
  // Same-origin requests carry no origin; a cross-origin one names its page, which must be ours
  // byte for byte ("null" from an opaque origin included).
  std::optional<std::string> origin = platform::find_header(request.headers, "origin");
  return !origin || *origin == kOrigin;
}

support::Result<platform::SchemeResponse> forward(support::HttpClient& client,
                                                  const std::string& base_url,
                                                  platform::SchemeRequest request) {
  auto base = support::parse_url(base_url);
  if (!base) return support::fail(base.error());
  auto uri = support::parse_url(request.url);
  if (!uri) return support::fail(uri.error());

  // Only path and query come from the page; where the request goes is the runtime's address.
  support::HttpRequest outgoing;
  outgoing.method = std::move(request.method);
  outgoing.url = support::to_string(
      support::with_path_and_query(*base, std::move(uri->path), std::move(uri->query)));
  for (const char* name : kRequestHeaders) {
    if (auto value = platform::find_header(request.headers, name)) {
      outgoing.headers.emplace_back(name, std::move(*value));
    }
  }
  outgoing.body = std::move(request.body);

  auto reply = client.send(outgoing);
  if (!reply) return support::fail(reply.error());
  platform::SchemeResponse response;
  response.status = static_cast<int>(reply->status);
  for (const char* name : kResponseHeaders) {
    if (auto value = reply->header(name)) response.headers.push_back({name, std::move(*value)});
  }
  response.body = std::move(reply->body);
  return response;
}

}  // namespace editor_protocol

#include "editor_proxy/editor_proxy.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "core/editor_url.hpp"
#include "core/labels.hpp"
#include "support/http.hpp"
#include "support/url.hpp"

namespace editor_proxy {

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

// Replays the request at `target` and returns the runtime's status, its allowed headers and its
// whole body. Any failure to send or to read is an error.
support::Result<platform::SchemeResponse> forward(support::HttpClient& client,
                                                  const support::Url& target,
                                                  platform::SchemeRequest request) {
  support::HttpRequest outgoing;
  outgoing.method = std::move(request.method);
  outgoing.url = support::to_string(target);
  for (const char* name : kRequestHeaders) {
    if (auto value = support::find_header(request.headers, name)) {
      outgoing.headers.push_back({name, std::move(*value)});
    }
  }
  outgoing.body = std::move(request.body);

  auto reply = client.send(outgoing);
  if (!reply) return support::fail(reply.error());
  platform::SchemeResponse response;
  response.status = static_cast<int>(reply->status);
  for (const char* name : kResponseHeaders) {
    if (auto value = support::find_header(reply->headers, name)) {
      response.headers.push_back({name, std::move(*value)});
    }
  }
  response.body = std::move(reply->body);
  return response;
}

platform::SchemeResponse answer(core::App& app, support::HttpClient& client,
                                const std::string& label, support::Url page_url,
                                platform::SchemeRequest request) {
  std::optional<support::Url> runtime = app.sessions.live_url(label);
  if (!runtime) return bare(kNoRuntime);
  // Only path and query come from the page; where the request goes is the runtime's address.
  const support::Url target =
      support::with_path_and_query(*runtime, std::move(page_url.path), std::move(page_url.query));
  auto forwarded = forward(client, target, std::move(request));
  // The page learns only that the runtime failed it; the cause is of no use to it.
  if (!forwarded) return bare(kBadGateway);
  return std::move(*forwarded);
}

void handle(core::App& app, const std::shared_ptr<support::HttpClient>& client,
            const std::string& label, platform::SchemeRequest request,
            platform::Responder respond) {
  // Admission runs on the shell's thread and never blocks; forwarding goes to the pool.
  std::optional<support::Url> page_url;
  if (label.starts_with(core::kEditorPrefix)) page_url = admitted_url(request);
  if (!page_url) {
    respond(bare(kForbidden));
    return;
  }
  app.tasks.submit([&app, client, label, page_url = std::move(*page_url),
                    request = std::move(request), respond = std::move(respond)]() mutable {
    // The page waits for exactly one answer, so even an unexpected failure must give one.
    platform::SchemeResponse response = bare(kBadGateway);
    try {
      response = answer(app, *client, label, std::move(page_url), std::move(request));
    } catch (...) {
    }
    respond(std::move(response));
  });
}

}  // namespace

std::optional<support::Url> admitted_url(const platform::SchemeRequest& request) {
  auto url = support::parse_url(request.url);
  if (!url || !core::is_editor_url(*url)) return std::nullopt;
  // Same-origin requests carry no origin; a cross-origin one names its page, which must be ours
  // byte for byte ("null" from an opaque origin included).
  std::optional<std::string> origin = support::find_header(request.headers, "origin");
  if (origin && *origin != core::kEditorOrigin) return std::nullopt;
  return std::move(*url);
}

support::Status register_scheme(core::App& app) {
  // Transfers to runtimes end with the sessions, so that none keeps the program from exiting.
  auto client = support::HttpClient::create(support::Proxy::none, "", app.sessions.closing());
  if (!client) return support::fail(std::string(kClientFailed) + ": " + client.error());
  std::shared_ptr<support::HttpClient> shared = std::move(*client);
  app.shell.register_scheme(
      core::kEditorScheme, [&app, shared](const std::string& label, platform::SchemeRequest request,
                                          platform::Responder respond) {
        handle(app, shared, label, std::move(request), std::move(respond));
      });
  return {};
}

}  // namespace editor_proxy

#include "cloud_dev/server.hpp"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cloud_dev/cable.hpp"
#include "cloud_dev/http_message.hpp"
#include "cloud_dev/router.hpp"
#include "cloud_dev/tickets.hpp"
#include "cloud_dev/workers.hpp"
#include "support/ascii.hpp"

namespace cloud_dev::server {

namespace {

// Handlers wait on the database, password checks and font compiles; a few threads keep the
// service answering while one of them is busy.
constexpr int kWorkerCount = 4;
constexpr goffset kMaxBody = 16 * 1024 * 1024;
constexpr const char* kBodyKey = "kavlo-request-body";
constexpr const char* kCableUidKey = "kavlo-cable-uid";
constexpr const char* kCablePath = "/cable";
constexpr auto kCloseGrace = std::chrono::seconds(1);

}  // namespace

// libsoup's handlers and the jobs hold plain pointers to this object, so it must stay at one heap
// address for as long as they can run. Members that start has not reached are null or empty, and
// the destructor copes with that.
struct Server::State {
  Options options;
  std::string address;
  SoupServer* soup = nullptr;
  GMainLoop* loop = nullptr;
  // The cable's ticket is checked before the websocket upgrade, which libsoup does right after
  // the handler returns: that check cannot go to a worker, so the main loop has its own
  // connection for this one short transaction.
  std::optional<store::Connection> main_db;
  std::unique_ptr<Workers> workers;
  cable::Hub hub;
  guint signal_sources[2] = {0, 0};

  ~State();
  // path carries no query string, so the tickets passed there stay out of the log.
  void log(const std::string& method, const std::string& path, int status) const {
    if (options.log_requests) {
      std::fprintf(stderr, "kavlo-cloud-dev: %s %s %d\n", method.c_str(), path.c_str(), status);
    }
  }
};

namespace {

// A request waiting for its worker. The message is paused meanwhile; if its connection ends
// first, libsoup finishes it and the reply is dropped.
struct Pending {
  Server::State* state;
  SoupServerMessage* message;  // holds a reference
  gulong finished_handler = 0;
  bool finished = false;
};

struct Done {
  Pending* pending;
  std::string method;
  std::string path;
  http::Reply reply;
};

// The body is copied, so the reply may be freed as soon as this returns. An empty content_type
// means a reply without a body, even if body has text. A header name given twice keeps its last
// value.
void respond(SoupServerMessage* message, const http::Reply& reply) {
  soup_server_message_set_status(message, static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  if (reply.content_type.empty()) {
    soup_server_message_set_response(message, nullptr, SOUP_MEMORY_COPY, nullptr, 0);
  } else {
    soup_server_message_set_response(message, reply.content_type.c_str(), SOUP_MEMORY_COPY,
                                     reply.body.data(), reply.body.size());
  }
}

void add_header(const char* name, const char* value, gpointer data) {
  auto& headers = *static_cast<http::Fields*>(data);
  auto [found, added] = headers.emplace(support::ascii_lower(name), value);
  if (!added) found->second += std::string(", ") + value;
}

http::Request read_request(SoupServerMessage* message, const char* path) {
  http::Request request;
  request.method = soup_server_message_get_method(message);
  request.path = path;
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
    auto fields = http::form_decode(query);
    request.query_ok = fields.has_value();
    if (fields) request.query = std::move(*fields);
  }
  soup_message_headers_foreach(soup_server_message_get_request_headers(message), add_header,
                               &request.headers);
  if (auto* body = static_cast<std::string*>(g_object_get_data(G_OBJECT(message), kBodyKey))) {
    request.body = std::move(*body);
  }
  return request;
}

// Runs on a worker. An exception that got out would skip the Done and leave the paused message
// unanswered, so it is turned into a 500 here.
http::Reply handle(store::Connection& db, const Settings& settings, const http::Request& request) {
  try {
    Context context{db, settings};
    return router::route(context, request);
  } catch (const std::exception& error) {
    return http::error_reply(500, "server_error", error.what());
  } catch (...) {
    return http::error_reply(500, "server_error", "The request failed.");
  }
}

// Only sets the flag: the job may still hold the Pending, so deleting it is left to finish.
void on_finished(SoupServerMessage*, gpointer data) {
  static_cast<Pending*>(data)->finished = true;
}

gboolean finish(gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  std::unique_ptr<Pending> pending(done->pending);
  if (!pending->finished) {
    respond(pending->message, done->reply);
    soup_server_message_unpause(pending->message);
  }
  // The handler goes first, since a later "finished" signal would write to the Pending that is
  // freed at the end of this function.
  g_signal_handler_disconnect(pending->message, pending->finished_handler);
  g_object_unref(pending->message);
  // The change is committed whether or not its author is still there to hear the answer.
  for (const auto& message : done->reply.cable)
    pending->state->hub.publish(message.uid, message.text);
  pending->state->log(done->method, done->path, done->reply.status);
  return G_SOURCE_REMOVE;
}

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                gpointer data) {
  auto* state = static_cast<Server::State*>(data);
  http::Request request = read_request(message, path);
  // The extra reference keeps the message alive while the worker runs; finish gives it back.
  auto* pending = new Pending{state, SOUP_SERVER_MESSAGE(g_object_ref(message))};
  pending->finished_handler =
      g_signal_connect(message, "finished", G_CALLBACK(on_finished), pending);
  // Without the pause libsoup would send a response as soon as this handler returns.
  soup_server_message_pause(message);
  // The job gets its own copy of the request, so the worker does not touch the message. settings
  // points into the State, whose destructor ends the workers before the options go.
  state->workers->submit([pending, request = std::move(request),
                          settings = &state->options.settings](store::Connection& db) {
    auto* done = new Done{pending, request.method, request.path, handle(db, *settings, request)};
    // While the loop runs it owns the default context, so finish is queued there and calls libsoup
    // and the hub from the loop's thread.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finish, done, nullptr);
  });
}

// Answers 413 and closes the connection, taking it from libsoup, which would otherwise read the
// rest of the body before it answers.
void refuse_too_large(SoupServerMessage* message) {
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (!stream) return;
  const std::string body =
      http::error_reply(413, "too_large", "The body is larger than 16 MiB.").body;
  const std::string answer =
      "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // A short answer on a connection whose peer is still sending fits the socket's buffer.
  g_output_stream_write_all(g_io_stream_get_output_stream(stream), answer.data(), answer.size(),
                            nullptr, nullptr, nullptr);
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

// Takes each piece of a body as it arrives, so that a body over the limit is refused as soon
// as it passes it and none is ever held twice.
void on_chunk(SoupServerMessage* message, GBytes* chunk, gpointer) {
  auto* body = static_cast<std::string*>(g_object_get_data(G_OBJECT(message), kBodyKey));
  gsize size = 0;
  const void* bytes = g_bytes_get_data(chunk, &size);
  if (!body || static_cast<goffset>(body->size() + size) > kMaxBody) {
    return refuse_too_large(message);
  }
  body->append(static_cast<const char*>(bytes), size);
}

// Refuses a body whose length is over the limit before any of it is read, and otherwise
// collects the body itself instead of letting libsoup keep it.
void on_headers(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) > kMaxBody) {
    return refuse_too_large(message);
  }
  g_object_set_data_full(G_OBJECT(message), kBodyKey, new std::string(),
                         [](gpointer body) { delete static_cast<std::string*>(body); });
  soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  g_signal_connect(message, "got-chunk", G_CALLBACK(on_chunk), nullptr);
}

// Runs before libsoup's websocket handshake: a reply given here refuses the upgrade.
void on_cable_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                      gpointer data) {
  auto* state = static_cast<Server::State*>(data);
  std::string method = soup_server_message_get_method(message);
  http::Reply refusal;
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  // libsoup also sends paths below the registered one here, such as /cable/x, so the full path is
  // compared.
  if (std::strcmp(path, kCablePath) != 0) {
    refusal = http::error_reply(404, "not_found", "There is nothing here.");
  } else if (method != "GET") {
    refusal = http::error_reply(405, "method_not_allowed", "The cable is a websocket.");
  } else if (!soup_message_headers_header_contains(headers, "Upgrade", "websocket")) {
    refusal = http::error_reply(400, "invalid_request", "The cable is a websocket.");
  } else {
    http::Request request = read_request(message, path);
    auto ticket = http::field(request.query, "ticket");
    // A missing ticket becomes an empty result and ends in the same 401 as an unknown one; a
    // failed lookup is a 500.
    auto uid = ticket ? tickets::take_cable(*state->main_db, *ticket)
                      : support::Result<std::optional<std::string>>(std::nullopt);
    if (!uid) {
      refusal = http::error_reply(500, "server_error", uid.error());
    } else if (!*uid) {
      refusal =
          http::error_reply(401, "unauthorized", "The cable ticket is unknown, used or expired.");
    } else {
      // The ticket is spent by now, so its uid travels on the message to on_cable_open. The
      // message owns this copy and frees it. Returning without a status lets the handshake go on.
      g_object_set_data_full(G_OBJECT(message), kCableUidKey, g_strdup((*uid)->c_str()), g_free);
      state->log(method, path, 101);
      return;
    }
  }
  respond(message, refusal);
  state->log(method, path, refusal.status);
}

void on_cable_open(SoupServer*, SoupServerMessage* message, const char*,
                   SoupWebsocketConnection* socket, gpointer data) {
  auto* state = static_cast<Server::State*>(data);
  if (auto* uid = static_cast<const char*>(g_object_get_data(G_OBJECT(message), kCableUidKey))) {
    state->hub.subscribe(uid, socket);
  }
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  // Staying installed keeps the source id valid for ~State to remove, and a repeated signal just
  // quits again.
  return G_SOURCE_CONTINUE;
}

// Takes over the error and frees it, so the caller's pointer must not be used afterwards. A null
// error is allowed.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

// The order matters: signals and new connections are cut off first, then the workers are ended,
// then the sockets are closed. The SoupServer and the loop are released last, since the iterations
// below still deal with replies and closing sockets.
Server::State::~State() {
  for (guint source : signal_sources) {
    if (source) g_source_remove(source);
  }
  if (soup) soup_server_disconnect(soup);
  // Jobs still queued finish, and their replies reach the loop below, which drops those whose
  // connection is gone.
  workers.reset();
  hub.close_all();
  auto deadline = std::chrono::steady_clock::now() + kCloseGrace;
  for (;;) {
    // Takes the events that are ready without blocking; sockets still closing then get another
    // look every 10 ms until the hub is empty or a second has passed.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (hub.empty() || std::chrono::steady_clock::now() >= deadline) break;
    g_usleep(10'000);
  }
  if (soup) g_object_unref(soup);
  if (loop) g_main_loop_unref(loop);
}

Server::Server(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Server::~Server() = default;

const std::string& Server::address() const { return m_state->address; }

support::Result<std::unique_ptr<Server>> Server::start(const Options& options) {
  auto state = std::make_unique<State>();
  state->options = options;
  auto main_db = store::Connection::open(options.database);
  if (!main_db) return main_db.failure();
  state->main_db.emplace(std::move(*main_db));
  auto workers = Workers::start(options.database, kWorkerCount);
  if (!workers) return workers.failure();
  state->workers = std::move(*workers);

  GTlsCertificate* certificate = nullptr;
  if (options.tls) {
    GError* error = nullptr;
    certificate = g_tls_certificate_new_from_files(options.tls->certificate.c_str(),
                                                   options.tls->key.c_str(), &error);
    if (!certificate) return support::fail("Could not use the certificate: " + error_text(error));
  }
  state->soup =
      SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, "server-header",
                               "kavlo-cloud-dev", "tls-certificate", certificate, nullptr));
  if (certificate) g_object_unref(certificate);
  soup_server_add_early_handler(state->soup, nullptr, on_headers, nullptr, nullptr);
  soup_server_add_handler(state->soup, nullptr, on_request, state.get(), nullptr);
  soup_server_add_handler(state->soup, kCablePath, on_cable_request, state.get(), nullptr);
  soup_server_add_websocket_handler(state->soup, kCablePath, nullptr, nullptr, on_cable_open,
                                    state.get(), nullptr);

  std::string host = options.listen.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string bind_host = host == "localhost" ? "127.0.0.1" : host;
  GSocketAddress* address = g_inet_socket_address_new_from_string(
      bind_host.c_str(), static_cast<guint>(options.listen.port));
  if (!address) return support::fail("Cannot listen on " + host + ": not an IP address.");
  GError* error = nullptr;
  gboolean listening = soup_server_listen(
      state->soup, address,
      options.tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!listening) {
    return support::fail("Cannot listen on " + options.listen.host + ":" +
                         std::to_string(options.listen.port) + ": " + error_text(error));
  }

  int port = 0;
  GSList* uris = soup_server_get_uris(state->soup);
  if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  state->address = std::string(options.tls ? "https" : "http") + "://" + shown_host + ":" +
                   std::to_string(port) + "/";
  state->loop = g_main_loop_new(nullptr, FALSE);
  // Taken over now, so that a signal between the address line and run() still ends the
  // service cleanly: the loop then stops as soon as it starts.
  state->signal_sources[0] = g_unix_signal_add(SIGINT, quit, state->loop);
  state->signal_sources[1] = g_unix_signal_add(SIGTERM, quit, state->loop);
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

void Server::run() { g_main_loop_run(m_state->loop); }

}  // namespace cloud_dev::server

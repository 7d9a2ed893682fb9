#pragma once

// The HTTP(S) and websocket server on libsoup. Its main loop only moves requests and replies:
// each request is paused, handled on a worker with that worker's database connection, and
// answered back on the main loop, which then tells the cable about the changes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cloud_dev/context.hpp"
#include "support/result.hpp"

namespace cloud_dev::server {

struct Listen {
  std::string host = "127.0.0.1";  // an IP address, or "localhost" (for 127.0.0.1)
  int port = 0;                    // 0: any free port
};

struct Tls {
  std::filesystem::path certificate;  // PEM, the chain after the server's certificate
  std::filesystem::path key;          // PEM
};

struct Options {
  std::filesystem::path database;
  Listen listen;
  std::optional<Tls> tls;
  Settings settings;
  bool log_requests = true;  // one line per request on standard error, without queries
};

class Server {
 public:
  // Opens the connections and listens; from then on SIGINT and SIGTERM end run(), or keep it
  // from starting. The error says what failed (a busy port, a bad certificate, the database).
  static support::Result<std::unique_ptr<Server>> start(const Options& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://127.0.0.1:43211/": the scheme, the host as given and the port listened on.
  const std::string& address() const;

  // Serves until SIGINT or SIGTERM.
  void run();

  struct State;

 private:
  explicit Server(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace cloud_dev::server

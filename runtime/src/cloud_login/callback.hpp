#pragma once

// The loopback redirect of a sign-in (RFC 8252): a small HTTP server on 127.0.0.1 to which the
// browser comes back from the site's authorization page with a code, or with the news that the
// user cancelled.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/result.hpp"

namespace kavlo_local::callback {

inline constexpr const char* kPath = "/callback";
inline constexpr const char* kCancelled = "Sign-in was cancelled in the browser.";

class Callback {
 public:
  // Turns the code, sent to `redirect_uri`, into the sign-in's outcome, which the browser is
  // then shown.
  using Redeem =
      std::function<support::Status(const std::string& code, const std::string& redirect_uri)>;

  // Listens on a free port of 127.0.0.1 for the redirect that carries `state`. Redirects with
  // another state, or none, are answered 400 and the wait goes on.
  static support::Result<std::unique_ptr<Callback>> start(std::string state, Redeem redeem);

  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;
  ~Callback();

  // "http://127.0.0.1:<port>/callback".
  const std::string& redirect_uri() const { return m_redirect_uri; }

  // The outcome once the redirect with the right state has been handled: the status of
  // redeeming its code, or kCancelled. Nothing while it has not come by `deadline`.
  std::optional<support::Status> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  Callback(std::string state, Redeem redeem);
  void handle(const httplib::Request& request, httplib::Response& response);

  const std::string m_state;
  const Redeem m_redeem;
  std::string m_redirect_uri;
  httplib::Server m_http;
  std::thread m_listener;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_taken = false;                      // a redirect with the right state is being handled
  std::optional<support::Status> m_outcome;  // set once it has been
};

}  // namespace kavlo_local::callback

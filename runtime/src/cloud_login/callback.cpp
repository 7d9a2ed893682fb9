/*
 * Runs a one-shot HTTP endpoint on its own thread and hands its result to a waiting caller.
 * start() binds a port, fixes the redirect address and starts the listener. handle() then accepts
 * one redirect with the right state, redeems its code or notes the refusal, and publishes the
 * outcome under m_mutex, where wait_until() picks it up.
 */
#include "cloud_login/callback.hpp"

#include <algorithm>

namespace kavlo_local::callback {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

std::string escaped(const std::string& text) {
  std::string html;
  for (char c : text) {
    switch (c) {
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '&':
        html += "&amp;";
        break;
      case '"':
        html += "&quot;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

// Titles are fixed texts; the text may carry a message of the site's.
std::string page(const std::string& title, const std::string& text) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"font: 16px system-ui, sans-serif; margin: 48px\"><h1>" +
         title + "</h1><p>" + escaped(text) + "</p></body></html>\n";
}

void answer(httplib::Response& response, int status, const std::string& title,
            const std::string& text) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_content(page(title, text), "text/html; charset=utf-8");
}

// The error code of a refused authorization, or a stand-in when it is not one: it reaches the
// user's screen.
std::string error_code(const std::string& error) {
  // So "server_error" is shown as it is, while "Error 1" becomes "unknown_error" for its capital,
  // space and digit.
  const bool plain = !error.empty() && error.size() <= 64 &&
                     std::all_of(error.begin(), error.end(),
                                 [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
  return plain ? error : "unknown_error";
}

}  // namespace

Callback::Callback(std::string state, Redeem redeem)
    : m_state(std::move(state)), m_redeem(std::move(redeem)) {}

support::Result<std::unique_ptr<Callback>> Callback::start(std::string state, Redeem redeem) {
  // On the heap the object keeps its address when the pointer is returned, which the lambdas
  // holding `self` rely on.
  std::unique_ptr<Callback> callback(new Callback(std::move(state), std::move(redeem)));
  Callback& self = *callback;
  // One request per connection: a browser's idle keep-alive connection would otherwise hold
  // the server open after the sign-in.
  self.m_http.set_keep_alive_max_count(1);
  self.m_http.Get(kPath, [&self](const httplib::Request& request, httplib::Response& response) {
    self.handle(request, response);
  });
  // Binding comes before the thread starts, so the port is known and m_redirect_uri is complete
  // before handle() can read it without a lock.
  const int port = self.m_http.bind_to_any_port(kLoopback);
  if (port <= 0) return support::fail("Could not listen on 127.0.0.1 for the sign-in.");
  self.m_redirect_uri = std::string("http://") + kLoopback + ":" + std::to_string(port) + kPath;
  self.m_listener = std::thread([&self] { self.m_http.listen_after_bind(); });
  // stop() only reaches a server that has started to listen.
  while (!self.m_http.is_running()) std::this_thread::yield();
  return callback;
}

Callback::~Callback() {
  m_http.stop();
  // Joining waits for a redirect still being handled, which uses the members and whatever m_redeem
  // refers to. After a failed bind there is no thread to join.
  if (m_listener.joinable()) m_listener.join();
}

void Callback::handle(const httplib::Request& request, httplib::Response& response) {
  // Checked before m_taken is set, so a stray request does not use up the sign-in.
  if (request.get_param_value("state") != m_state) {
    answer(response, 400, "Not this sign-in",
           "This page does not belong to the sign-in that kavlo is waiting for.");
    return;
  }
  const std::string code = request.get_param_value("code");
  const std::string error = request.get_param_value("error");
  if (code.empty() && error.empty()) {
    answer(response, 400, "Sign-in incomplete", "The site sent no answer to the sign-in.");
    return;
  }
  {
    // Claims the sign-in before redeeming, so a reloaded page cannot redeem the code twice. The
    // lock is dropped again before m_redeem runs; held that long, it would keep wait_until() from
    // returning at its deadline.
    std::lock_guard lock(m_mutex);
    if (m_taken) {
      answer(response, 400, "Sign-in done", "This sign-in has already been answered.");
      return;
    }
    m_taken = true;
  }
  support::Status outcome;
  // An error wins when the redirect carries both an error and a code.
  if (!error.empty()) {
    outcome = error == "access_denied"
                  ? support::fail(support::ErrorKind::kCancelled, kCancelled)
                  : support::fail("The site refused the sign-in (" + error_code(error) + ").");
  } else {
    outcome = m_redeem(code, m_redirect_uri);
  }
  // The page is filled in first because the outcome is moved away below.
  if (outcome) {
    answer(response, 200, "Signed in", "You are signed in to Kavlo. You can close this page.");
  } else {
    answer(response, 200, "Not signed in", outcome.error());
  }
  std::lock_guard lock(m_mutex);
  m_outcome = std::move(outcome);
  m_changed.notify_all();
}

std::optional<support::Status> Callback::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  // The predicate covers an outcome set before the wait began as well as spurious wakeups.
  m_changed.wait_until(lock, deadline, [this] { return m_outcome.has_value(); });
  // A copy, still empty after a timeout, so the caller can wait in short steps and ask again.
  return m_outcome;
}

}  // namespace kavlo_local::callback

// What a test does in place of the user and the page: focus and close windows, follow links,
// call commands and send scheme requests as a view, and read back what the program did.

#include <mutex>

#include "platform/headless/headless_shell.hpp"
#include "support/thread_role.hpp"

namespace kavlo::platform::headless {

void HeadlessShell::set_resource_dir(std::string dir) {
  (void)m_loop.call([&] { m_resource_dir = std::move(dir); });
}

void HeadlessShell::set_config_home(std::string dir) {
  (void)m_loop.call([&] { m_config_home = std::move(dir); });
}

void HeadlessShell::set_scale(const std::string& window, double scale) {
  (void)m_loop.call([&] {
    // An unknown label is ignored. The scale affects only the inner_size and scale that windows()
    // reports.
    if (Window* w = find_window(window)) w->scale = scale;
  });
}

void HeadlessShell::user_focus(const std::string& window) {
  (void)m_loop.call([&] {
    // set_focus() does not check its label, so an unknown window has to be stopped here.
    if (find_window(window)) set_focus(window);
  });
}

// The empty label stands for no focus: the window that had it gets a focus_changed with false, and
// no event with true follows.
void HeadlessShell::user_unfocus_all() {
  (void)m_loop.call([&] { set_focus(""); });
}

// Takes the same path as close_window(), so a close_requested handler can keep the window open.
void HeadlessShell::user_close(const std::string& window) { (void)close_window(window); }

bool HeadlessShell::user_navigate(const std::string& label, const std::string& url) {
  bool allowed = false;
  (void)with_view(label, [&](Window&, View& view) {
    // Without a filter navigation is allowed, whereas user_open_window() below refuses without
    // one. An allowed URL replaces the view's, but `loads` does not go up.
    allowed = !view.navigation_filter || view.navigation_filter(url);
    if (allowed) view.url = url;
    return Status{};
  });
  return allowed;
}

bool HeadlessShell::user_open_window(const std::string& label, const std::string& url) {
  bool allowed = false;
  (void)with_view(label, [&](Window&, View& view) {
    allowed = view.new_window_filter && view.new_window_filter(url);
    return Status{};
  });
  return allowed;
}

void HeadlessShell::hand_over_paths(const std::vector<std::string>& paths) {
  (void)m_loop.call([&] {
    if (m_events.open_requested) m_events.open_requested(paths);
  });
}

void HeadlessShell::crash_page(const std::string& label) {
  (void)with_view(label, [&](Window&, View& view) {
    // Set before the event, so that a handler which calls reload_view() at once clears the flag
    // and it stays cleared.
    view.crashed = true;
    if (m_events.page_crashed) m_events.page_crashed(label);
    return Status{};
  });
}

int HeadlessShell::loads(const std::string& label) {
  // An unknown view gives 0. A known one starts at 1, so two reloads make it 3.
  int count = 0;
  (void)with_view(label, [&](Window&, View& view) {
    count = view.loads;
    return Status{};
  });
  return count;
}

std::vector<std::string> HeadlessShell::scripts(const std::string& label) {
  std::vector<std::string> out;
  (void)with_view(label, [&](Window&, View& view) {
    out = view.scripts;
    return Status{};
  });
  return out;
}

Result<Json> HeadlessShell::invoke(const std::string& view, const std::string& command, Json args) {
  KAVLO_ASSERT_NOT_MAIN_THREAD();  // the reply it waits for may come from the loop
  auto reply = std::make_shared<std::promise<Result<Json>>>();
  auto future = reply->get_future();
  // This call returns when the handler does, but the reply may come later from another thread, so
  // the future is waited for separately. The handler has to reply at some point, as nothing else
  // ends that wait.
  Status posted = m_loop.call([&] {
    if (!m_commands) {
      reply->set_value(support::fail("no command handler"));
      return;
    }
    // Copies of the reply share this flag. The first result counts and later ones are ignored,
    // where a second set_value() would throw.
    auto once = std::make_shared<std::once_flag>();
    m_commands(command, std::move(args), view, [reply, once](Result<Json> result) {
      std::call_once(*once, [&] { reply->set_value(std::move(result)); });
    });
  });
  if (!posted) return posted.failure();
  return future.get();
}

void HeadlessShell::send_request(const std::string& view, const std::string& scheme,
                                 SchemeRequest req, Responder done) {
  // Shared by every copy of `answer`, so that `done` gets one response even if the handler answers
  // again or the 500 below comes after its answer.
  auto once = std::make_shared<std::once_flag>();
  auto answer = [once, done](SchemeResponse response) {
    std::call_once(*once, [&] { done(std::move(response)); });
  };
  Status posted = m_loop.call([&] {
    auto handler = m_schemes.find(scheme);
    if (handler == m_schemes.end()) return answer(SchemeResponse{404, {}, {}});
    handler->second(view, std::move(req), answer);
  });
  // Reached when the loop has ended before the handler could run, or when the handler threw on the
  // loop's thread. Either way the one waiting in request() gets an answer instead of hanging.
  if (!posted) answer(SchemeResponse{500, {}, {}});
}

SchemeResponse HeadlessShell::request(const std::string& view, const std::string& scheme,
                                      SchemeRequest req) {
  auto response = std::make_shared<std::promise<SchemeResponse>>();
  auto future = response->get_future();
  send_request(view, scheme, std::move(req),
               [response](SchemeResponse answer) { response->set_value(std::move(answer)); });
  // The wait is for the response alone; a streamed body is still unread here. read_whole() then
  // needs a thread other than the main one, since pieces may arrive from there.
  SchemeResponse answer = future.get();
  if (!answer.body_stream) return answer;
  // Moving the stream out leaves body_stream empty in the returned answer, so its body is the text
  // that was read.
  std::shared_ptr<BodySource> stream = std::move(answer.body_stream);
  auto body = read_whole(*stream);
  if (!body) return SchemeResponse{0, {}, {}};
  answer.body = std::move(*body);
  return answer;
}

std::optional<WindowSpec> HeadlessShell::created_spec(const std::string& label) {
  std::optional<WindowSpec> out;
  (void)m_loop.call([&] {
    // The spec stays as it was at creation: a window created with title "A" and renamed to "B" by
    // set_title() still gives "A" here.
    if (Window* w = find_window(label)) out = w->spec;
  });
  return out;
}

}  // namespace kavlo::platform::headless

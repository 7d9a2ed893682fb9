#include "core/session_registry.hpp"

#include <chrono>
#include <thread>
#include <utility>

namespace core {

namespace {
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr auto kStopPoll = std::chrono::milliseconds(25);
}  // namespace

void stop_runtime(support::Child& child) {
  child.stdin_pipe().reset();
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  for (;;) {
    auto status = child.try_wait();
    if (!status || status->has_value()) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kStopPoll);
  }
}

LocalSession* SessionRegistry::Held::by_window(const std::string& window) {
  auto entry = m_lock->by_window.find(window);
  return entry == m_lock->by_window.end() ? nullptr : &entry->second;
}

LocalSession* SessionRegistry::Held::by_view(const std::string& window, const std::string& view) {
  LocalSession* session = by_window(window);
  return session && session->view == view ? session : nullptr;
}

std::vector<LocalSession*> SessionRegistry::Held::all() {
  std::vector<LocalSession*> sessions;
  for (auto& [window, session] : m_lock->by_window) sessions.push_back(&session);
  return sessions;
}

void SessionRegistry::Held::add(const std::string& window, LocalSession session) {
  (void)take(window);
  m_lock->window_of_view[session.view] = window;
  m_lock->by_window.emplace(window, std::move(session));
}

std::optional<LocalSession> SessionRegistry::Held::take(const std::string& window) {
  auto entry = m_lock->by_window.find(window);
  if (entry == m_lock->by_window.end()) return std::nullopt;
  std::optional<LocalSession> taken(std::move(entry->second));
  m_lock->by_window.erase(entry);
  auto view = m_lock->window_of_view.find(taken->view);
  if (view != m_lock->window_of_view.end() && view->second == window) {
    m_lock->window_of_view.erase(view);
  }
  return taken;
}

support::Result<SessionRegistry::Held> SessionRegistry::hold() {
  auto lock = m_sessions.lock();
  if (!lock) return support::fail(lock.error());
  return Held(std::move(*lock));
}

support::Result<std::optional<SessionCopy>> SessionRegistry::copy_for_view(
    const std::string& window, const std::string& view) {
  auto held = hold();
  if (!held) return support::fail(held.error());
  const LocalSession* session = held->by_view(window, view);
  if (!session) return std::optional<SessionCopy>();
  return std::optional<SessionCopy>(
      SessionCopy{session->project, session->url, session->original, session->temp_dir.path()});
}

std::optional<support::Url> SessionRegistry::live_url(const std::string& view) {
  auto sessions = m_sessions.lock();
  if (!sessions) return std::nullopt;
  auto window = (*sessions)->window_of_view.find(view);
  if (window == (*sessions)->window_of_view.end()) return std::nullopt;
  LocalSession& session = (*sessions)->by_window.at(window->second);
  auto exited = session.child.try_wait();
  if (!exited || exited->has_value()) return std::nullopt;
  return session.url;
}

void SessionRegistry::end_session(const std::string& window) {
  std::optional<LocalSession> taken;
  {
    auto held = hold();
    if (!held) return;
    taken = held->take(window);
  }
  if (taken) stop_runtime(taken->child);
}

void SessionRegistry::end_all() {
  auto sessions = m_sessions.lock();
  if (!sessions) return;
  std::map<std::string, LocalSession> taken = std::exchange((*sessions)->by_window, {});
  (*sessions)->window_of_view.clear();
  while (!taken.empty()) {
    stop_runtime(taken.begin()->second.child);
    taken.erase(taken.begin());
  }
}

}  // namespace core

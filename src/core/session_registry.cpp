/*
 * Keeps the running projects in two maps, sessions by window and windows by view, behind one lock.
 * Work on them goes through a Held, whose destructor releases the lock and then, if the registry
 * is closing, stops what is left. Closing therefore never has to wait for the lock: end_all() sets
 * the flag and sweeps if it can, and otherwise the current holder sweeps on release. Runtimes are
 * stopped by closing their input first and by signals only if that fails.
 */
#include "core/session_registry.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "support/runtime_protocol.hpp"
#include "support/thread_role.hpp"

namespace kavlo::core {

void add_runtime_secret(support::Headers& headers, const std::string& secret) {
  if (!secret.empty()) headers.push_back({support::runtime_protocol::kSecretHeader, secret});
}

namespace {
// Shared by a whole batch of runtimes, not granted to each.
constexpr auto kStopGrace = std::chrono::seconds(5);
// How long a runtime that ignored its input ending has between SIGTERM and SIGKILL.
constexpr auto kTerminateGrace = std::chrono::seconds(1);
}  // namespace

void stop_runtimes(const std::vector<support::Child*>& children) {
  // Every input is closed before the first wait, so the runtimes shut down side by side.
  for (support::Child* child : children) child->stdin_pipe().reset();
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  for (support::Child* child : children) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // If the first child takes four seconds, the second has one left. Past the deadline the time
    // is clamped to zero, so a child that has ended meanwhile is still noticed and not terminated.
    if (child->wait_for(std::max(left, std::chrono::milliseconds(0)))) continue;
    child->terminate(kTerminateGrace);
  }
}

void stop_runtime(support::Child& child) { stop_runtimes({&child}); }

SessionRegistry::Held::Held(SessionRegistry& owner, support::Guarded<Sessions>::Lock lock)
    : m_owner(&owner), m_lock(std::move(lock)) {}

SessionRegistry::Held::Held(Held&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)) {
  // Moving from an optional leaves it engaged, so it is emptied by hand. The null owner tells the
  // destructor that there is nothing to release or sweep.
  other.m_lock.reset();
}

SessionRegistry::Held::~Held() {
  if (!m_owner) return;
  // Let go first: a closing registry is swept by whoever finds it free, so that a session
  // added or left behind while this holder worked is stopped even if end_all() found the
  // registry taken.
  m_lock.reset();
  // An exception leaving a destructor would end the program.
  try {
    m_owner->end_left_behind();
  } catch (...) {
    // Out of memory while listing the runtimes: the next holder to let go tries again.
  }
}

// The pointer leads into the map: use it only while this Held lives and until the window's session
// is taken or replaced.
LocalSession* SessionRegistry::Held::by_window(const std::string& window) {
  auto entry = (*m_lock)->by_window.find(window);
  return entry == (*m_lock)->by_window.end() ? nullptr : &entry->second;
}

LocalSession* SessionRegistry::Held::by_view(const std::string& window, const std::string& view) {
  LocalSession* session = by_window(window);
  return session && session->view == view ? session : nullptr;
}

std::vector<LocalSession*> SessionRegistry::Held::all() {
  std::vector<LocalSession*> sessions;
  for (auto& [window, session] : (*m_lock)->by_window) sessions.push_back(&session);
  return sessions;
}

// A session already registered for the window is taken out and discarded, not stopped through
// stop_runtime(). The view label is recorded before the session is moved into the map.
void SessionRegistry::Held::add(const std::string& window, LocalSession session) {
  (void)take(window);
  (*m_lock)->window_of_view[session.view] = window;
  (*m_lock)->by_window.emplace(window, std::move(session));
}

std::optional<LocalSession> SessionRegistry::Held::take(const std::string& window) {
  auto& sessions = **m_lock;
  auto entry = sessions.by_window.find(window);
  if (entry == sessions.by_window.end()) return std::nullopt;
  std::optional<LocalSession> taken(std::move(entry->second));
  sessions.by_window.erase(entry);
  auto view = sessions.window_of_view.find(taken->view);
  // The view may have been registered again under another window. If "editor-1" was added for
  // "launcher" and then for "launcher-2", taking "launcher" must leave the entry that now names
  // "launcher-2".
  if (view != sessions.window_of_view.end() && view->second == window) {
    sessions.window_of_view.erase(view);
  }
  return taken;
}

support::Result<SessionRegistry::Held> SessionRegistry::hold() {
  KAVLO_ASSERT_NOT_MAIN_THREAD();
  auto lock = m_sessions.lock();
  if (!lock) return lock.failure();
  return Held(*this, std::move(*lock));
}

// A failure means the registry could not be locked; an empty optional means that no session
// matches.
support::Result<std::optional<SessionCopy>> SessionRegistry::copy_for_view(
    const std::string& window, const std::string& view) {
  auto held = hold();
  if (!held) return held.failure();
  const LocalSession* session = held->by_view(window, view);
  if (!session) return std::optional<SessionCopy>();
  // Only the path of the temporary folder is copied. The session still owns the folder, which
  // disappears with it even while a copy is in use.
  return std::optional<SessionCopy>(SessionCopy{session->project, session->url, session->original,
                                                session->temp_dir.path(), session->secret});
}

std::optional<RuntimeLink> SessionRegistry::live_runtime(const std::string& view) {
  auto held = hold();
  if (!held) return std::nullopt;
  return live_runtime_of(**held->m_lock, view);
}

SessionRegistry::Lookup SessionRegistry::live_runtime_if_free(const std::string& view) {
  auto lock = m_sessions.try_lock();
  // No lock at all means another thread has it. A lock that reports failure is answered as not
  // busy and without a runtime, so the caller does not keep retrying.
  if (!lock) return {.busy = true};
  if (!*lock) return {};
  // Released as a holder, so that a registry closing meanwhile is still swept.
  Held held(*this, std::move(**lock));
  return {.runtime = live_runtime_of(**held.m_lock, view)};
}

std::optional<RuntimeLink> SessionRegistry::live_runtime_of(Sessions& sessions,
                                                            const std::string& view) {
  auto window = sessions.window_of_view.find(view);
  if (window == sessions.window_of_view.end()) return std::nullopt;
  // at() throws for an unknown window; add() and take() change both maps together so that a view's
  // entry has its session.
  LocalSession& session = sessions.by_window.at(window->second);
  auto exited = session.child.try_wait();
  // A failed check and a runtime that has already exited both count as no live runtime.
  if (!exited || exited->has_value()) return std::nullopt;
  return RuntimeLink{session.url, session.secret};
}

void SessionRegistry::end_session(const std::string& window) {
  auto held = hold();
  if (!held) return;
  // Declared after the lock holder and so destroyed before it: the temporary folder is gone before
  // another thread can open the project.
  std::optional<LocalSession> taken = held->take(window);
  if (taken) stop_runtime(taken->child);
}

void SessionRegistry::end_all() {
  // The flag must be set before the lock is tried. If the try then fails, the holder releases
  // later, sees the flag and sweeps; in the other order it could let go in between and leave
  // sessions running.
  m_closing.request_stop();
  end_left_behind();
}

void SessionRegistry::end_left_behind() {
  if (!is_closing()) return;
  std::map<std::string, LocalSession> taken;
  {
    auto lock = m_sessions.try_lock();
    // Taken: its holder sweeps when it lets go. Poisoned: nothing in it can be trusted.
    if (!lock || !*lock) return;
    // Moved out under the lock but stopped after its release, so the wait for the runtimes does
    // not block other users of the registry.
    taken = std::exchange((**lock)->by_window, {});
    (**lock)->window_of_view.clear();
  }
  std::vector<support::Child*> children;
  // The pointers lead into the local map, which keeps the sessions alive until stop_runtimes() has
  // returned.
  for (auto& [window, session] : taken) children.push_back(&session.child);
  stop_runtimes(children);
}

}  // namespace kavlo::core

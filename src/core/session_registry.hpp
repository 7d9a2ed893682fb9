#pragma once

// The running local projects. This module is the only code that locks them.
//
// Lock order: the registry before the update record (`App::update`), never the other way.
// The main thread never waits for the registry: a task may hold it while it waits for the
// main thread (opening a project creates its editor view under the lock).

#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "support/headers.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/url.hpp"

namespace kavlo::core {

// Adds the secret to the headers of a request for the runtime, when it has one. The shell adds
// it to every request it sends a runtime, and pages can neither set it nor read it, so a
// runtime that was given a secret can refuse every other local process.
void add_runtime_secret(support::Headers& headers, const std::string& secret);

// Where a runtime listens, and the secret it wants on every request (empty: none).
struct RuntimeLink {
  support::Url url;
  std::string secret;
};

// One running local project. Discarding it closes the runtime's input pipe and deletes the
// temporary folder; it never signals the process, so stopping is always an explicit step.
struct LocalSession {
  std::string view;  // the editor view that shows the project
  std::filesystem::path project;
  support::Url url;  // the runtime's address
  std::optional<std::filesystem::path> original;
  support::Child child;
  support::TempDir temp_dir;
  std::string secret{};  // given to the runtime at its start
};

// The parts of a session a command needs, copied out so that the registry is not held through
// panels, files and network calls.
struct SessionCopy {
  std::filesystem::path project;
  support::Url url;
  std::optional<std::filesystem::path> original;
  std::filesystem::path temp_dir;
  std::string secret{};
};

// Closes the runtime's input and gives it up to five seconds to end; a runtime that ignores
// its input ending is then terminated, and killed if it outlasts a short grace. The child is
// reaped when this returns.
void stop_runtime(support::Child& child);

// The same for several runtimes at once: all are told to end together and share the wait.
void stop_runtimes(const std::vector<support::Child*>& children);

class SessionRegistry {
  struct Sessions {
    std::map<std::string, LocalSession> by_window;  // keyed by the hosting launcher window
    std::map<std::string, std::string> window_of_view;
  };

 public:
  // The registry held across several steps, for the work that must not interleave with opens
  // and closes. Released when it goes out of scope; once the registry is closing, whoever
  // releases it last stops every session still registered.
  class Held {
   public:
    Held(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held();

    LocalSession* by_window(const std::string& window);
    // The session under the view's window, accepted only when it serves that very view.
    LocalSession* by_view(const std::string& window, const std::string& view);
    std::vector<LocalSession*> all();
    void add(const std::string& window, LocalSession session);
    std::optional<LocalSession> take(const std::string& window);

   private:
    friend class SessionRegistry;
    Held(SessionRegistry& owner, support::Guarded<Sessions>::Lock lock);
    SessionRegistry* m_owner;
    std::optional<support::Guarded<Sessions>::Lock> m_lock;
  };

  // Fails with the poisoned-lock text once a task failed while holding the registry.
  support::Result<Held> hold();

  // A copy of the session of an editor view (see Held::by_view); nothing when there is none.
  support::Result<std::optional<SessionCopy>> copy_for_view(const std::string& window,
                                                            const std::string& view);

  // The runtime that serves the editor view, while it runs.
  std::optional<RuntimeLink> live_runtime(const std::string& view);

  // Like live_runtime, for a thread that must not wait: `busy` while another thread holds the
  // registry (an open or a close holds it for seconds).
  struct Lookup {
    bool busy = false;
    std::optional<RuntimeLink> runtime{};
  };
  Lookup live_runtime_if_free(const std::string& view);

  // Takes the window's session out and stops its runtime. The registry stays held until the
  // runtime has ended, so the project cannot be reopened beside it.
  void end_session(const std::string& window);

  // For the program's exit; never waits for the registry. Marks it closing (an open in
  // progress gives up, later ones are refused, transfers to runtimes end) and stops every
  // session, at once when the registry is free, otherwise as soon as its holder lets go.
  void end_all();

  // Requested once the registry is closing, for waits that must end then.
  std::stop_token closing() const { return m_closing.get_token(); }
  bool is_closing() const { return m_closing.stop_requested(); }

 private:
  // Stops every registered session if the registry is closing and free right now.
  void end_left_behind();

  static std::optional<RuntimeLink> live_runtime_of(Sessions& sessions, const std::string& view);

  support::Guarded<Sessions> m_sessions;
  std::stop_source m_closing{};
};

}  // namespace kavlo::core

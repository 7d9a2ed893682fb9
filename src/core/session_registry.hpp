#pragma once

// The running local projects. This module is the only code that locks them.
//
// Lock order: the registry before the update record (`App::update`), never the other way.
// The main thread never waits for the registry: a task may hold it while it waits for the
// main thread (opening a project creates its editor view under the lock).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/url.hpp"

namespace core {

// One running local project. Discarding it closes the runtime's input pipe and deletes the
// temporary folder; it never signals the process, so stopping is always an explicit step.
struct LocalSession {
  std::string view;  // the editor view that shows the project
  std::filesystem::path project;
  support::Url url;  // the runtime's address
  std::optional<std::filesystem::path> original;
  support::Child child;
  support::TempDir temp_dir;
};

// The parts of a session a command needs, copied out so that the registry is not held through
// panels, files and network calls.
struct SessionCopy {
  std::filesystem::path project;
  support::Url url;
  std::optional<std::filesystem::path> original;
  std::filesystem::path temp_dir;
};

// Closes the runtime's input and gives it up to five seconds to end; never kills it.
void stop_runtime(support::Child& child);

class SessionRegistry {
  struct Sessions {
    std::map<std::string, LocalSession> by_window;  // keyed by the hosting launcher window
    std::map<std::string, std::string> window_of_view;
  };

 public:
  // The registry held across several steps, for the work that must not interleave with opens
  // and closes. Released when it goes out of scope.
  class Held {
   public:
    LocalSession* by_window(const std::string& window);
    // The session under the view's window, accepted only when it serves that very view.
    LocalSession* by_view(const std::string& window, const std::string& view);
    std::vector<LocalSession*> all();
    void add(const std::string& window, LocalSession session);
    std::optional<LocalSession> take(const std::string& window);

   private:
    friend class SessionRegistry;
    explicit Held(support::Guarded<Sessions>::Lock lock) : m_lock(std::move(lock)) {}
    support::Guarded<Sessions>::Lock m_lock;
  };

  // Fails with the poisoned-lock text once a task failed while holding the registry.
  support::Result<Held> hold();

  // A copy of the session of an editor view (see Held::by_view); nothing when there is none.
  support::Result<std::optional<SessionCopy>> copy_for_view(const std::string& window,
                                                            const std::string& view);

  // The address of the runtime that serves the editor view, while that runtime runs.
  std::optional<support::Url> live_url(const std::string& view);

  // Takes the window's session out and stops its runtime without holding the registry.
  void end_session(const std::string& window);

  // Stops every runtime. The registry stays held through every stop, so each runtime is told
  // to end before the program does and nothing opens meanwhile.
  void end_all();

 private:
  support::Guarded<Sessions> m_sessions;
};

}  // namespace core

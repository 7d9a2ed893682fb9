#pragma once

// Notices changes that other programs make to the project's files: inotify on the project's
// folders, changes coalesced over 100 ms, then read into the store and announced as external.

#include <atomic>
#include <thread>

#include "server/server.hpp"

namespace kavlo_local::disk_watch {

// Watches on a thread of its own while it lives; `state` must outlive it.
class Watcher {
 public:
  explicit Watcher(server::State& state);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};

}  // namespace kavlo_local::disk_watch

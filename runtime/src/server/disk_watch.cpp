/*
 * Runs one thread that turns inotify events into store updates. Each round aligns the watches with
 * the store's current folders, waits for events, and collects the changed paths. Once the window
 * that the first path opened is over and no event is pending, the store refreshes those paths and
 * the resulting notices go to the change log. The state's mutex is held only around the store
 * calls, not during the wait.
 */
#include "server/disk_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "store/font_store.hpp"
#include "support/atomic_file.hpp"

namespace kavlo_local::disk_watch {

namespace fs = std::filesystem;

namespace {

constexpr auto kCoalesce = std::chrono::milliseconds(100);
constexpr int kIdlePollMs = 250;
// Covers files rewritten in place as well as files replaced by renaming another over them, which
// arrive as moves.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

struct Watches {
  int fd = -1;
  std::map<int, fs::path> folders;  // by watch descriptor

  // Watches exactly `wanted`: folders appear when layers are added and go with a family switch.
  void match(const std::vector<fs::path>& wanted) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (std::find(wanted.begin(), wanted.end(), it->second) == wanted.end()) {
        inotify_rm_watch(fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& folder : wanted) {
      bool known = std::any_of(folders.begin(), folders.end(),
                               [&](const auto& entry) { return entry.second == folder; });
      if (known) continue;
      // A folder that cannot be watched yet is not recorded, so the next round tries again.
      int wd = inotify_add_watch(fd, folder.c_str(), kEvents);
      if (wd >= 0) folders[wd] = folder;
    }
  }

  void read_events(std::vector<fs::path>& changed) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      // The descriptor must be non-blocking: the loop ends when the queue is drained and read
      // returns an error instead of waiting.
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) return;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        // Records vary in length, as the name follows the fixed part and `len` counts its padding.
        at += sizeof(inotify_event) + event->len;
        auto folder = folders.find(event->wd);
        // Skips events left over from a watch already removed, and those about the folder itself,
        // which carry no name.
        if (folder == folders.end() || event->len == 0) continue;
        std::string_view name(event->name);
        // Temporary files of atomic writes are passed over; the rename to the final name is an
        // event of its own.
        if (name.starts_with(support::kTemporaryPrefix)) continue;
        changed.push_back(folder->second / std::string(name));
      }
    }
  }
};

void run(server::State& state, int fd, const std::atomic<bool>& stop) {
  Watches watches{fd, {}};
  std::vector<fs::path> changed;
  std::chrono::steady_clock::time_point first;
  while (!stop) {
    {
      std::lock_guard lock(state.mutex);
      watches.match(store::watched_folders(state.store));
    }
    int timeout = kIdlePollMs;
    if (!changed.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          first + kCoalesce - std::chrono::steady_clock::now());
      // Only the rest of the window is waited for: a second event 60 ms after the first leaves 40
      // ms. It is clamped at 0 because a negative timeout would make poll wait forever.
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, timeout) > 0) {
      bool was_empty = changed.empty();
      watches.read_events(changed);
      if (was_empty && !changed.empty()) first = std::chrono::steady_clock::now();
      continue;
    }
    if (changed.empty() || std::chrono::steady_clock::now() < first + kCoalesce) continue;
    std::vector<store::Notice> notices;
    {
      std::lock_guard lock(state.mutex);
      notices = store::refresh(state.store, changed);
    }
    changed.clear();
    state.changes.add(notices, true);
  }
  ::close(fd);
}

}  // namespace

Watcher::Watcher(server::State& state) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    // The store still serves; it only misses edits by other programs.
    std::fprintf(stderr, "kavlo-local: changes on disk are not watched: %s\n", std::strerror(errno));
    return;
  }
  // The thread takes over `fd` and closes it when run returns.
  m_thread = std::thread([this, &state, fd] { run(state, fd, m_stop); });
}

Watcher::~Watcher() {
  // The flag is seen after the current round, so the join can take up to one idle poll, 250 ms,
  // plus any refresh in progress. If inotify failed to start there is no thread to join.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace kavlo_local::disk_watch

#pragma once

// The change notices that /api/changes hands out: a numbered log of what changed, kept for a
// while, and the long poll that waits on it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "store/font_store.hpp"

namespace kavlo_local::changes {

class Log {
 public:
  void add(const std::vector<store::Notice>& notices, bool external);

  // The notices after `since`, as soon as there is one or after `wait`; at once, with
  // "reset", when `since` is missing or older than what is kept. Returns early once closed.
  store::Json poll(std::optional<uint64_t> since, std::chrono::milliseconds wait);

  // Ends every poll, for shutdown.
  void close();

 private:
  struct Entry {
    uint64_t seq;
    store::Notice notice;
    bool external;
  };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Entry> m_entries;
  uint64_t m_seq = 0;
  bool m_closed = false;
};

}  // namespace kavlo_local::changes

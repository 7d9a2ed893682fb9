#pragma once

// The cloud sign-in that every cloud window shares, and the slot that holds it. The cloud
// module fills, refreshes and (on sign-out) empties it; this header only keeps the record and
// its lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/thread_role.hpp"
#include "support/url.hpp"

namespace kavlo::core {

using CloudClock = std::chrono::steady_clock;

struct CloudSession {
  support::Url base_url;           // the cloud site; calls keep its scheme, host and port
  std::filesystem::path runtime;   // every refresh runs this file again
  std::string token;               // 64 hex digits, or empty once nobody is signed in
  CloudClock::time_point expires;  // when the token is refreshed
};

// An optional CloudSession behind a lock whose waiters are served in arrival order, so that a
// call queued behind a token refresh finds the refreshed session and does not refresh again.
// Tasks wait on it; the main thread never does.
class CloudSessionSlot {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept : m_slot(std::exchange(other.m_slot, nullptr)) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (m_slot) m_slot->release();
    }

    std::optional<CloudSession>& operator*() { return m_slot->m_session; }
    std::optional<CloudSession>* operator->() { return &m_slot->m_session; }

   private:
    friend class CloudSessionSlot;
    explicit Lock(CloudSessionSlot& slot) : m_slot(&slot) {}
    CloudSessionSlot* m_slot;
  };

  CloudSessionSlot() = default;
  CloudSessionSlot(const CloudSessionSlot&) = delete;
  CloudSessionSlot& operator=(const CloudSessionSlot&) = delete;

  // A holder may refresh the token through a child process: never waited for on the main thread.
  Lock lock() {
    KAVLO_ASSERT_NOT_MAIN_THREAD();
    std::unique_lock guard(m_mutex);
    const std::uint64_t ticket = m_next_ticket++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
    return Lock(*this);
  }

  // How many lockers wait behind the holder, for tests that must know a call is queued.
  std::uint64_t waiting() {
    std::lock_guard guard(m_mutex);
    return m_next_ticket - m_serving - (m_next_ticket > m_serving ? 1 : 0);
  }

  // The monotonic clock that token lifetimes are measured on.
  CloudClock::time_point now() const { return m_clock ? m_clock() : CloudClock::now(); }

  // Lets a test move time on instead of waiting for a token to expire. Set before any task
  // uses the slot.
  void use_clock_for_tests(std::function<CloudClock::time_point()> clock) {
    m_clock = std::move(clock);
  }

 private:
  void release() {
    {
      std::lock_guard guard(m_mutex);
      ++m_serving;
    }
    m_turn.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_turn;
  std::uint64_t m_next_ticket = 0;
  std::uint64_t m_serving = 0;
  std::optional<CloudSession> m_session;
  std::function<CloudClock::time_point()> m_clock;
};

}  // namespace kavlo::core

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace support {

// A channel for exactly one message between two threads, usually shared through a
// std::shared_ptr by the sending and the receiving side. The first send wins; later ones are
// ignored. Thread-safe.
template <typename T>
class Oneshot {
 public:
  // Delivers `value` unless a message was already sent or the channel was closed.
  void send(T value) {
    // Notifying under the lock lets a receiver destroy the channel as soon as it has the
    // message: the sender no longer touches it once the lock is released.
    std::lock_guard lock(m_mutex);
    if (m_done) return;
    m_done = true;
    m_value = std::move(value);
    m_ready.notify_all();
  }

  // Ends the channel without a message: waiting stops at once and later sends are ignored.
  // For a sender that finishes without anything to say.
  void close() {
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_ready.notify_all();
  }

  // Waits up to `timeout` and takes the message. Empty when the time ran out, the channel was
  // closed without a message, or the message was already taken.
  std::optional<T> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, timeout, [this] { return m_done; });
    return std::exchange(m_value, std::nullopt);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  bool m_done = false;
  std::optional<T> m_value;
};

}  // namespace support

#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "support/result.hpp"

namespace support {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A value behind its own mutex. A scope that leaves by exception while holding the lock
// poisons it, because the value may be half-changed; every later lock then fails.
template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)),
          m_exceptions(other.m_exceptions) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;

    ~Lock() {
      if (m_owner && std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
    }

    T& operator*() { return m_owner->m_value; }
    T* operator->() { return &m_owner->m_value; }

    // Marks the value unusable, for code that detects a broken invariant without throwing.
    void poison() { m_owner->m_poisoned = true; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
    Lock(Guarded& owner, std::unique_lock<std::mutex> taken)
        : m_owner(&owner), m_lock(std::move(taken)), m_exceptions(std::uncaught_exceptions()) {}

    Guarded* m_owner;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Result<Lock> lock() {
    Lock held(*this);
    if (m_poisoned) return fail(kPoisonedLock);
    return Result<Lock>(std::move(held));
  }

  // Like lock(), for a thread that must not wait: nothing while another thread holds the value.
  std::optional<Result<Lock>> try_lock() {
    std::unique_lock<std::mutex> taken(m_mutex, std::try_to_lock);
    if (!taken) return std::nullopt;
    Lock held(*this, std::move(taken));
    if (m_poisoned) return Result<Lock>(fail(kPoisonedLock));
    return Result<Lock>(std::move(held));
  }

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;
  T m_value;
};

}  // namespace support

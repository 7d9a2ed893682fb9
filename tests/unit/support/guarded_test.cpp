/*
 * Checks a value that can only be reached through its lock, and the poisoned state that bars
 * further use. lock() gives either a holder, which unlocks when it is destroyed, or an error once
 * the value is poisoned. try_lock() wraps the same result in an optional that is empty while
 * another thread holds the lock.
 */
#include "support/guarded.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/executor.hpp"

namespace support {
namespace {

TEST(Guarded, LockGivesAccessToTheValue) {
  Guarded<std::map<std::string, int>> sessions;
  {
    auto lock = sessions.lock();
    ASSERT_TRUE(lock);
    (**lock)["launcher"] = 1;
  }
  auto lock = sessions.lock();
  ASSERT_TRUE(lock);
  EXPECT_EQ((*lock)->at("launcher"), 1);
}

TEST(Guarded, ATaskThatFailsWhileHoldingTheLockPoisonsIt) {
  Guarded<int> value(0);
  {
    // The inner scope ends only when the executor's destructor has waited for the task, so the
    // attempts below come after the failure.
    Executor executor;
    executor.submit([&] {
      auto lock = value.lock();
      if (!lock) return;
      **lock = 1;
      throw std::runtime_error("failed halfway");
    });
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto lock = value.lock();
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), "poisoned lock: another task failed inside");
  }
}

TEST(Guarded, AnExceptionAlreadyInFlightBeforeLockingDoesNotPoison) {
  Guarded<int> value(0);
  struct LocksDuringUnwinding {
    Guarded<int>& value;
    ~LocksDuringUnwinding() {
      auto lock = value.lock();
      if (lock) **lock = 2;
    }
  };
  try {
    // Its destructor locks and unlocks while the exception is already unwinding. Poisoning on any
    // uncaught exception, instead of on a new one, would fail here.
    LocksDuringUnwinding locker{value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  auto lock = value.lock();
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_EQ(**lock, 2);
}

TEST(Guarded, ExplicitPoisonMarksTheValueUnusable) {
  Guarded<int> value(0);
  {
    auto lock = value.lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  EXPECT_EQ(value.lock().error(), kPoisonedLock);
}

TEST(Guarded, TryLockNeverWaitsForAnotherHolder) {
  Guarded<int> value(0);
  {
    auto held = value.lock();
    ASSERT_TRUE(held);
    bool taken = true;
    // Starts from true, so only the other thread's answer can make it false.
    std::thread([&] { taken = value.try_lock().has_value(); }).join();
    EXPECT_FALSE(taken);
  }
  auto free = value.try_lock();
  ASSERT_TRUE(free.has_value());
  ASSERT_TRUE(*free);
  (**free).poison();
  // Lets go of the lock; otherwise the next attempt would find it held instead of poisoned.
  free.reset();
  auto poisoned = value.try_lock();
  ASSERT_TRUE(poisoned.has_value());
  ASSERT_FALSE(*poisoned);
  EXPECT_EQ(poisoned->error(), kPoisonedLock);
}

}  // namespace
}  // namespace support

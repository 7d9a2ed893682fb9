#include "support/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/oneshot.hpp"

namespace support {
namespace {

using namespace std::chrono_literals;

// Generous bound for waits that only end early when the code is right; it guards against a
// deadlock hanging the test run, it does not measure speed.
constexpr auto kDeadlockGuard = 30s;

TEST(Executor, BlockingTasksNeverWaitForAFreeThread) {
  constexpr int kTasks = 64;
  Executor executor;
  std::latch all_started(kTasks);
  auto done = std::make_shared<Oneshot<bool>>();
  std::atomic<int> finished = 0;
  for (int i = 0; i < kTasks; ++i) {
    executor.submit([&] {
      // Each task blocks until every task runs at once: a bounded pool would deadlock here.
      all_started.arrive_and_wait();
      if (++finished == kTasks) done->send(true);
    });
  }
  EXPECT_TRUE(done->wait_for(kDeadlockGuard).has_value());
}

TEST(Executor, ReusesIdleWorkers) {
  Executor executor;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    Oneshot<std::thread::id> ran;
    executor.submit([&] { ran.send(std::this_thread::get_id()); });
    auto id = ran.wait_for(kDeadlockGuard);
    ASSERT_TRUE(id);
    threads.insert(*id);
    // Give the worker time to go back to waiting before the next task arrives.
    std::this_thread::sleep_for(20ms);
  }
  // Normally one thread serves them all; a pool that starts a thread per task would use 20.
  EXPECT_LT(threads.size(), 10u);
}

TEST(Executor, SwallowsExceptionsAndKeepsRunning) {
  Executor executor;
  executor.submit([] { throw std::runtime_error("task failed"); });
  executor.submit([] { throw 42; });
  Oneshot<int> after;
  executor.submit([&] { after.send(1); });
  EXPECT_EQ(after.wait_for(kDeadlockGuard), 1);
}

TEST(Executor, DestructorWaitsForTasksAndTheTasksTheySpawn) {
  std::atomic<int> finished = 0;
  {
    Executor executor;
    for (int i = 0; i < 8; ++i) {
      executor.submit([&] {
        std::this_thread::sleep_for(20ms);
        executor.submit([&] {
          std::this_thread::sleep_for(20ms);
          ++finished;
        });
        ++finished;
      });
    }
  }
  EXPECT_EQ(finished, 16);
}

TEST(Oneshot, FirstSendWinsAndTheMessageIsTakenOnce) {
  Oneshot<std::string> channel;
  channel.send("first");
  channel.send("second");
  EXPECT_EQ(channel.wait_for(0ms), "first");
  EXPECT_EQ(channel.wait_for(0ms), std::nullopt);
}

TEST(Oneshot, TimesOutWithoutAMessageAndStillReceivesALaterOne) {
  Oneshot<int> channel;
  EXPECT_EQ(channel.wait_for(10ms), std::nullopt);
  std::thread sender([&] { channel.send(5); });
  EXPECT_EQ(channel.wait_for(kDeadlockGuard), 5);
  sender.join();
}

TEST(Oneshot, CloseEndsTheWaitWithoutAMessage) {
  auto channel = std::make_shared<Oneshot<int>>();
  std::thread closer([channel] {
    std::this_thread::sleep_for(10ms);
    channel->close();
    channel->send(1);  // Ignored after close.
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->wait_for(2 * kDeadlockGuard), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadlockGuard);
  closer.join();
  EXPECT_EQ(channel->wait_for(0ms), std::nullopt);
}

}  // namespace
}  // namespace support

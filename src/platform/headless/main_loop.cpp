#include "platform/headless/main_loop.hpp"

#include <future>
#include <memory>

#include "support/thread_role.hpp"

namespace kavlo::platform::headless {

namespace {

constexpr const char* kLoopEnded = "the event loop has ended";

}  // namespace

MainLoop::MainLoop() : m_thread([this] { run(); }) { m_id = m_thread.get_id(); }

MainLoop::~MainLoop() {
  stop();
  join();
}

void MainLoop::run() {
  support::mark_main_thread();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopped || !m_queue.empty(); });
      if (m_stopped) {
        m_queue.clear();  // drops the waiters' promises, which wakes them with an error
        return;
      }
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    try {
      task();
    } catch (...) {
      // An exception in a posted task must not take the loop down, just as in a toolkit.
    }
  }
}

void MainLoop::post(std::function<void()> fn) {
  std::lock_guard lock(m_mutex);
  if (m_stopped) return;
  m_queue.push_back(std::move(fn));
  m_wake.notify_one();
}

support::Status MainLoop::call(std::function<void()> fn) {
  if (is_current()) {
    fn();
    return {};
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  // Only the promise tells: work the loop has already taken may still be running when the loop
  // stops, and returning before it ends would leave it writing into the caller's frame. Work
  // that never runs drops the only owner of its promise, which ends the wait.
  post([fn = std::move(fn), done = std::move(done)] {
    fn();
    done->set_value();
  });
  try {
    future.get();
  } catch (const std::future_error&) {
    return support::fail(kLoopEnded);
  }
  return {};
}

void MainLoop::stop() {
  std::lock_guard lock(m_mutex);
  m_stopped = true;
  m_queue.clear();
  m_wake.notify_one();
}

void MainLoop::join() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace kavlo::platform::headless

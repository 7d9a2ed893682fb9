#pragma once

// The in-memory desktop's main thread: one thread that runs posted work in order, as a toolkit
// loop does. Once the loop stops, posted work is dropped and every waiting call fails instead of
// hanging.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "support/result.hpp"

namespace kavlo::platform::headless {

class MainLoop {
 public:
  MainLoop();  // starts the loop's thread
  ~MainLoop();

  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  bool is_current() const { return std::this_thread::get_id() == m_id; }

  // Queues `fn` without waiting; once the loop has stopped it is dropped.
  void post(std::function<void()> fn);

  // Runs `fn` on the loop's thread and waits for it; inline when already there.
  support::Status call(std::function<void()> fn);

  // The same for work with a result.
  template <typename T>
  support::Result<T> ask(std::function<support::Result<T>()> fn) {
    std::optional<support::Result<T>> out;
    support::Status ran = call([&] { out.emplace(fn()); });
    if (!ran) return ran.failure();
    return std::move(*out);
  }

  // Refuses all later work and drops what is queued, which wakes its waiters with an error. The
  // thread ends once the work it is running returns.
  void stop();

  // Waits for the thread to end; never call it on the loop's own thread.
  void join();

 private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_stopped = false;
  std::thread::id m_id;  // the thread's, kept apart so that it stays readable during a join
  std::thread m_thread;  // last, so that it starts once everything above exists
};

}  // namespace kavlo::platform::headless

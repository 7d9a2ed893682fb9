#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace support {

// An elastic thread pool in which tasks may block (on a child, a panel, the network): a task
// never waits for a free thread, because a new worker starts whenever none is idle. Workers
// that stay idle for a while end. Exceptions escaping a task are swallowed. Thread-safe.
class Executor {
 public:
  Executor();
  // Waits for queued and running tasks, including tasks they submit, then joins every thread.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void submit(std::function<void()> task);

 private:
  void work(std::list<std::thread>::iterator self);
  void join_finished(std::unique_lock<std::mutex>& lock);

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  std::list<std::thread> m_workers;
  std::vector<std::list<std::thread>::iterator> m_finished;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace support

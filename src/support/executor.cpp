#include "support/executor.hpp"

#include <chrono>
#include <system_error>

namespace support {
namespace {

// Long enough that a burst of requests reuses its threads, short enough that an idle shell
// does not keep dozens of them.
constexpr auto kIdleWorkerLifetime = std::chrono::seconds(10);

}  // namespace

Executor::Executor() = default;

Executor::~Executor() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  // Tasks may still submit tasks (and so workers) while we join, hence the loop.
  while (!m_workers.empty()) {
    std::list<std::thread> workers = std::move(m_workers);
    m_workers.clear();
    m_finished.clear();
    lock.unlock();
    for (auto& worker : workers) worker.join();
    lock.lock();
  }
}

void Executor::submit(std::function<void()> task) {
  std::unique_lock lock(m_mutex);
  join_finished(lock);
  m_tasks.push_back(std::move(task));
  if (m_idle >= m_tasks.size()) {
    m_wake.notify_one();
    return;
  }
  try {
    m_workers.emplace_front();
    auto self = m_workers.begin();
    *self = std::thread([this, self] { work(self); });
  } catch (const std::system_error&) {
    // No thread could be started: the task stays queued for the next worker that frees up.
    if (!m_workers.front().joinable()) m_workers.pop_front();
  }
}

void Executor::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(m_mutex);
  while (true) {
    if (!m_tasks.empty()) {
      std::function<void()> task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A failed task has nobody to report to; the pool carries on.
      }
      task = nullptr;  // Destroy captured state outside the lock as well.
      lock.lock();
      continue;
    }
    if (m_stopping) return;
    ++m_idle;
    bool woken = m_wake.wait_for(lock, kIdleWorkerLifetime,
                                 [this] { return !m_tasks.empty() || m_stopping; });
    --m_idle;
    if (!woken) {
      // Joined by a later submit() or the destructor; nothing here touches the pool afterwards.
      m_finished.push_back(self);
      return;
    }
  }
}

void Executor::join_finished(std::unique_lock<std::mutex>&) {
  // A finished worker has already released the lock for good, so joining it here is safe.
  for (auto worker : m_finished) {
    worker->join();
    m_workers.erase(worker);
  }
  m_finished.clear();
}

}  // namespace support

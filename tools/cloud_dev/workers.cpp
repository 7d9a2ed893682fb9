/*
 * Jobs pass through one mutex-guarded queue to threads that each keep a single connection for
 * life, so jobs running at once never share one.
 */
#include "cloud_dev/workers.hpp"

namespace cloud_dev {

support::Result<std::unique_ptr<Workers>> Workers::start(const std::filesystem::path& database,
                                                         int count) {
  std::vector<store::Connection> connections;
  for (int i = 0; i < count; ++i) {
    auto db = store::Connection::open(database);
    if (!db) return db.failure();
    connections.push_back(std::move(*db));
  }
  return std::unique_ptr<Workers>(new Workers(std::move(connections)));
}

Workers::Workers(std::vector<store::Connection> connections)
    : m_connections(std::move(connections)) {
  // The threads hold references into m_connections, so that vector must not grow or shrink
  // afterwards.
  for (auto& db : m_connections) m_threads.emplace_back([this, &db] { work(db); });
}

Workers::~Workers() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (auto& thread : m_threads) thread.join();
}

void Workers::submit(Job job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void Workers::work(store::Connection& db) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      // Stopping alone does not end the loop: a worker leaves only when the queue is empty.
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // The lock is released by now, so other workers can take jobs meanwhile.
    job(db);
  }
}

}  // namespace cloud_dev

#pragma once

// A fixed set of threads that run the handlers, each with its own database connection, so that
// the server's main loop never waits for the database, a password check or a font compile.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud_dev/store.hpp"
#include "support/result.hpp"

namespace cloud_dev {

class Workers {
 public:
  using Job = std::function<void(store::Connection&)>;

  // Opens `count` connections to the database, then starts one thread for each.
  static support::Result<std::unique_ptr<Workers>> start(const std::filesystem::path& database,
                                                         int count);

  // Runs the jobs still queued, then joins the threads.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(Job job);

 private:
  explicit Workers(std::vector<store::Connection> connections);
  void work(store::Connection& db);

  std::vector<store::Connection> m_connections;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;  // last: they use everything above
};

}  // namespace cloud_dev

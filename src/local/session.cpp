/*
 * Finds the session behind an editor view, and ends a runtime by closing its input and polling for
 * its exit.
 */
#include "local/session.hpp"

#include <chrono>
#include <thread>

namespace local {

namespace {
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr auto kStopPoll = std::chrono::milliseconds(25);
}  // namespace

LocalSession* editor_session(SessionRegistry& registry, const std::string& window,
                             const std::string& view) {
  auto entry = registry.find(window);
  if (entry == registry.end() || entry->second.label != view) return nullptr;
  return &entry->second;
}

void stop_runtime(support::Child& child) {
  // This is the request to end, so it has to precede the wait, which polls about 200 times at
  // most.
  child.stdin_pipe().reset();
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  for (;;) {
    auto status = child.try_wait();
    // A failed wait also ends the loop.
    if (!status || status->has_value()) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kStopPoll);
  }
}

}  // namespace local

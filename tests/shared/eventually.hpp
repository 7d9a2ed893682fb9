#pragma once

#include <chrono>
#include <thread>

namespace support::testing {

// Polls until the condition holds; false when it never did within `limit`. The limit bounds a
// wait and is generous enough for sanitizer builds; it is never a measure of speed.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(interval);
  }
  return condition();
}

}  // namespace support::testing

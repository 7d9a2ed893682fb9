#pragma once

// Carries work to the GTK main thread. Calls wait for their answer; posts do not. Once the
// event loop is ending, waiting calls fail at once instead of hanging on a loop that will
// never run them again.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>

#include "support/result.hpp"

namespace kavlo::platform::gtk {

inline constexpr const char* kLoopEnded = "the event loop has ended";

class MainThread {
 public:
  MainThread();  // the constructing thread is the main thread

  bool is_current() const { return std::this_thread::get_id() == m_id; }

  // Runs `fn` on the main thread and waits for it; inline when already there.
  support::Status call(std::function<void()> fn);

  // Refuses every later call from another thread and releases those still waiting.
  void close();

 private:
  struct Call;

  std::thread::id m_id;
  std::mutex m_mutex;
  bool m_closed = false;
  std::set<std::shared_ptr<Call>> m_waiting;
};

// Queues `fn` for the main thread without waiting, from any thread. It runs whenever the
// loop next turns; queued work left when the process ends is simply never run.
void post_to_main(std::function<void()> fn);

template <typename Fn>
concept MoveOnly = !std::is_copy_constructible_v<Fn>;

// The same for work that can only be moved, such as work holding an owned reference.
template <MoveOnly Fn>
void post_to_main(Fn fn) {
  post_to_main(std::function<void()>([held = std::make_shared<Fn>(std::move(fn))] { (*held)(); }));
}

// Runs a callback from the toolkit and keeps any exception from unwinding into C code.
template <typename Fn>
void guarded_callback(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    // Nothing can be reported from inside a toolkit callback; the event is dropped.
  }
}

}  // namespace kavlo::platform::gtk

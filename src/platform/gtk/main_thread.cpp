/*
 * Runs work on the thread that built MainThread, by way of idle sources on the GLib main loop. A
 * call from another thread is shared by its blocked caller, the idle source that runs it and
 * close(), which may cancel it. The call's stage, guarded by the call's own mutex, settles the
 * race: only a queued call can start running or be cancelled. A second mutex guards the closed
 * flag and the set of waiting calls, and the two mutexes are never held together.
 */
#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <optional>
#include <string>

#include "support/thread_role.hpp"

namespace kavlo::platform::gtk {

struct MainThread::Call {
  enum class Stage { kQueued, kRunning, kFinished, kCancelled };

  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = Stage::kQueued;
  std::optional<std::string> error;
};

namespace {

gboolean run_posted(gpointer data) {
  guarded_callback([&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  // An idle source always waits for the loop: g_main_context_invoke would run the function
  // on the calling thread whenever no loop owns the context, before start or after the end.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  free_posted);
}

MainThread::MainThread() : m_id(std::this_thread::get_id()) { support::mark_main_thread(); }

support::Status MainThread::call(std::function<void()> fn) {
  // Waiting here would block the very loop that has to run the work, so the main thread runs it
  // inline, even after close().
  if (is_current()) {
    try {
      fn();
    } catch (const std::exception& error) {
      return support::fail(error.what());
    } catch (...) {
      return support::fail("unexpected failure on the main thread");
    }
    return {};
  }
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  {
    std::lock_guard lock(m_mutex);
    // Checking and inserting under one lock means close() either finds this call in the set or has
    // already made it fail here; none can slip between and wait forever.
    if (m_closed) return support::fail(kLoopEnded);
    m_waiting.insert(call);
  }
  post_to_main([call] {
    {
      std::lock_guard lock(call->mutex);
      // A cancelled caller has already returned, and `fn` may refer to locals of its stack, so it
      // must not run any more.
      if (call->stage != Call::Stage::kQueued) return;
      call->stage = Call::Stage::kRunning;
    }
    std::optional<std::string> error;
    try {
      // Runs without the call's mutex, because close() takes that mutex and may be called from
      // inside `fn`.
      call->fn();
    } catch (const std::exception& caught) {
      error = caught.what();
    } catch (...) {
      error = "unexpected failure on the main thread";
    }
    {
      std::lock_guard lock(call->mutex);
      call->stage = Call::Stage::kFinished;
      call->error = std::move(error);
    }
    call->changed.notify_all();
  });
  std::unique_lock lock(call->mutex);
  call->changed.wait(lock, [&] {
    return call->stage == Call::Stage::kFinished || call->stage == Call::Stage::kCancelled;
  });
  const bool cancelled = call->stage == Call::Stage::kCancelled;
  std::optional<std::string> error = call->error;
  lock.unlock();
  {
    std::lock_guard waiting(m_mutex);
    m_waiting.erase(call);
  }
  if (cancelled) return support::fail(kLoopEnded);
  if (error) return support::fail(std::move(*error));
  return {};
}

void MainThread::close() {
  std::set<std::shared_ptr<Call>> waiting;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    waiting = m_waiting;
  }
  for (const auto& call : waiting) {
    {
      std::lock_guard lock(call->mutex);
      // A call already running is left to finish, and its caller gets the real outcome.
      if (call->stage != Call::Stage::kQueued) continue;
      call->stage = Call::Stage::kCancelled;
    }
    call->changed.notify_all();
  }
}

}  // namespace kavlo::platform::gtk

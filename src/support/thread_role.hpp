#pragma once

// Which thread runs the event loop, so that the rules about where a function may run are checked
// in debug builds rather than only written down. A blocking wait on the main thread either
// deadlocks (the answer it waits for is delivered by that very thread) or freezes every window.
// Release builds check nothing.

namespace support {

// Marks the calling thread as the one that runs the event loop, for as long as it lives. Each
// backend's loop thread calls it once when it starts.
void mark_main_thread();

bool is_main_thread();

// Reports the broken rule with where it was broken and aborts.
[[noreturn]] void thread_rule_broken(const char* rule, const char* function, const char* file,
                                     int line);

}  // namespace support

#ifdef NDEBUG
#define KAVLO_ASSERT_MAIN_THREAD() ((void)0)
#define KAVLO_ASSERT_NOT_MAIN_THREAD() ((void)0)
#else
#define KAVLO_ASSERT_MAIN_THREAD()                                                             \
  (::support::is_main_thread() ? (void)0                                                       \
                               : ::support::thread_rule_broken("runs only on the main thread", \
                                                               __func__, __FILE__, __LINE__))
#define KAVLO_ASSERT_NOT_MAIN_THREAD()                                                          \
  (::support::is_main_thread() ? ::support::thread_rule_broken("never runs on the main thread", \
                                                               __func__, __FILE__, __LINE__)    \
                               : (void)0)
#endif

#include <gtest/gtest.h>

#include "core/session_registry.hpp"
#include "support/thread_role.hpp"

namespace kavlo {
namespace {

// A task may hold the registry while it waits for the main thread, so the main thread waiting
// for the registry is a deadlock waiting to happen; debug builds stop it at the call.
TEST(ThreadRules, MainThreadNeverHoldsTheRegistry) {
#ifdef NDEBUG
  GTEST_SKIP() << "thread rules are checked in debug builds only; release builds compile them out";
#else
  // The child runs this test alone from a fresh start, so the threads of other tests in this
  // process do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  core::SessionRegistry registry;
  EXPECT_DEATH(
      {
        support::mark_main_thread();
        (void)registry.hold();
      },
      "thread rule broken: hold never runs on the main thread");
  // Any other thread may hold it.
  EXPECT_TRUE(registry.hold().has_value());
#endif
}

}  // namespace
}  // namespace kavlo

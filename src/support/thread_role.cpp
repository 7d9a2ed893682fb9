#include "support/thread_role.hpp"

#include <cstdio>
#include <cstdlib>

namespace support {

namespace {

// Per thread, so that several headless shells in one test program each have their own loop.
thread_local bool t_main = false;

}  // namespace

void mark_main_thread() { t_main = true; }

bool is_main_thread() { return t_main; }

void thread_rule_broken(const char* rule, const char* function, const char* file, int line) {
  std::fprintf(stderr, "thread rule broken: %s %s (%s:%d)\n", function, rule, file, line);
  std::abort();
}

}  // namespace support

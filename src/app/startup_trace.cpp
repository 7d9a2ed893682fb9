/*
 * Reports start-up progress on standard error, or stays silent when the variable is unset.
 */
#include "app/startup_trace.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace kavlo::app {

void trace_startup(const char* step) {
  static const char* const kSince = std::getenv("KAVLO_STARTUP_TRACE");
  if (kSince == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 5 s and 12,300,000 ns give 5012.3; with the variable at 5000, 12.3 is printed.
  const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1e6;
  std::fprintf(stderr, "kavlo start-up: %s %.1f\n", step, now_ms - std::atof(kSince));
}

}  // namespace kavlo::app

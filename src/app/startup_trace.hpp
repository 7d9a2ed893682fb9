#pragma once

namespace kavlo::app {

// With KAVLO_STARTUP_TRACE set to a time of the monotonic clock in ms (when the caller started
// the program), writes "kavlo start-up: <step> <ms>" to standard error, the milliseconds since
// then, so that a benchmark can see where start-up goes.
void trace_startup(const char* step);

}  // namespace kavlo::app

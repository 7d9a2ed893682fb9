// Starts a runtime the way the shell does, prints the runtime's process id and session folder
// and waits to be killed: a stand-in for a shell that crashes while a project is open.
//   runtime_parent <runtime> <project>

#include <unistd.h>

#include <cstdio>

#include "local/runtime_process.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto started = kavlo::local::start_runtime(argv[1], {}, argv[2]);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("%d %s\n", static_cast<int>(started->child.pid()), started->temp_dir.path().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}

// Runs the bundle rename step as the program does at start, then reports where it runs from,
// its arguments and the notice, so that a test can follow a rename and restart on real folders.
// KAVLO_TEST_STAGING in the environment makes it a staging build.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "update/bundle_name.hpp"

int main(int argc, char** argv) {
  auto notice = kavlo::update::bundle_name::migrate(std::getenv("KAVLO_TEST_STAGING") != nullptr);
  std::printf("exe=%s\n", std::filesystem::read_symlink("/proc/self/exe").c_str());
  for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
  std::printf("notice=%s\n", notice ? notice->c_str() : "none");
  return 0;
}

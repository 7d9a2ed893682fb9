#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace kavlo::update {

// How this process was started: the program's path and its arguments, argv[0] first.
struct Invocation {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// Read from /proc/self; taken at start, before an update can move the program's file.
support::Result<Invocation> current_invocation();

// Replaces this process with `program`, given the invocation's arguments after the first,
// unchanged and in order; the environment and working folder stay. Returns only on failure,
// with the system's text.
support::Status exec_again(const std::filesystem::path& program, const Invocation& invocation);

}  // namespace kavlo::update

/*
 * Captures the process's program path and arguments from /proc/self, and can later replace the
 * process through execv with those arguments, changing only the first.
 */
#include "update/restart.hpp"

#include <unistd.h>

#include <cerrno>

#include "support/fd.hpp"
#include "support/files.hpp"

namespace kavlo::update {

support::Result<Invocation> current_invocation() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return support::fail(error.message());
  auto cmdline = support::read_file("/proc/self/cmdline");
  if (!cmdline) return cmdline.failure();
  Invocation invocation{.program = std::move(program), .arguments = {}};
  // Each argument ends with a NUL byte.
  std::size_t start = 0;
  // Empty arguments survive: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
  while (start < cmdline->size()) {
    std::size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    invocation.arguments.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  return invocation;
}

support::Status exec_again(const std::filesystem::path& program, const Invocation& invocation) {
  std::vector<std::string> arguments = invocation.arguments;
  if (arguments.empty()) arguments.emplace_back();
  arguments[0] = program.string();
  std::vector<char*> argv;
  // These pointers refer to the local strings, so arguments must not change from here until execv,
  // which also needs the closing null pointer.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // Reached only if execv failed, since success does not return.
  return support::fail(support::os_error_text(errno));
}

}  // namespace kavlo::update

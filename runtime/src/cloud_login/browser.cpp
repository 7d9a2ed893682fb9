/*
 * Picks a browser program, resolves it to a path and starts it on an address. open() takes the
 * name from program_name() and passes it through find_program() before spawning. A failure at
 * either step comes back as a message that names the program.
 */
#include "cloud_login/browser.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace kavlo_local::browser {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDesktopHandler = "xdg-open";
const std::string kNoBrowser = "Could not open a web browser: ";

bool executable(const fs::path& path) {
  std::error_code error;
  // Folders usually pass the X_OK test too, so the file type is checked first.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string program_name() {
  const char* chosen = std::getenv("BROWSER");
  return chosen && *chosen ? chosen : kDesktopHandler;
}

std::optional<fs::path> find_program(const std::string& name) {
  // Such a path is not checked here; if it cannot be run, that shows when open() spawns it.
  if (name.find('/') != std::string::npos) return fs::path(name);
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t end = folders.find(':');
    // An empty entry means the current folder, as for the shell.
    const fs::path folder(folders.substr(0, end).empty() ? "." : folders.substr(0, end));
    // The first match in $PATH order wins.
    if (executable(folder / name)) return folder / name;
    if (end == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(end + 1);
  }
}

support::Result<support::Child> open(const std::string& url) {
  const std::string name = program_name();
  auto program = find_program(name);
  if (!program) return support::fail(kNoBrowser + name + " was not found.");
  auto child = support::spawn({.argv = {program->string(), url},
                               .in = support::Stdio::kNull,
                               .out = support::Stdio::kNull,
                               .err = support::Stdio::kNull});
  if (!child) return support::fail(child.error_kind(), kNoBrowser + name + ": " + child.error());
  return child;
}

}  // namespace kavlo_local::browser

/*
 * Works out per-user and resource folders from the environment, the password database and the
 * location of the running binary. The per-user lookups share one step that picks the XDG variable
 * or a folder below the home directory, then append the identifier. Only the configuration lookup
 * touches the disk to create folders, so it can fail where the data and cache lookups cannot
 * report an error.
 */
#include "platform/gtk/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "support/fd.hpp"

namespace kavlo::platform::gtk {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolder = 0700;

std::string home() {
  // An empty HOME counts as unset, so the password entry is tried next.
  if (const char* value = std::getenv("HOME"); value && *value) return value;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// An XDG variable counts only when it holds an absolute path.
fs::path xdg_dir(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return fs::path(home()) / fallback_below_home;
}

// Creates each prefix in turn, so for /home/a/.config/x it tries /, /home, /home/a and so on.
// Folders that already exist keep their mode.
support::Status make_private_dirs(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
      return support::fail(support::os_error_text(errno));
    }
  }
  std::error_code error;
  // EEXIST is also what mkdir reports for a plain file, so the final path is checked here.
  if (!fs::is_directory(dir, error)) return support::fail(dir.string() + " is not a folder");
  return {};
}

}  // namespace

support::Result<std::string> resource_dir(const std::string& folder) {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return support::fail(error.message());
  const fs::path build_tree = executable.parent_path() / "share" / folder;
  if (fs::is_directory(build_tree, error)) return build_tree.string();
  // For /opt/k/bin/app this gives /opt/k/share/<folder>, returned without checking that it exists.
  return (executable.parent_path().parent_path() / "share" / folder).string();
}

support::Result<std::string> config_dir(const std::string& identifier) {
  const fs::path dir = xdg_dir("XDG_CONFIG_HOME", ".config") / identifier;
  if (auto made = make_private_dirs(dir); !made) return made.failure();
  return dir.string();
}

std::string data_dir(const std::string& identifier) {
  return (xdg_dir("XDG_DATA_HOME", ".local/share") / identifier).string();
}

std::string cache_dir(const std::string& identifier) {
  return (xdg_dir("XDG_CACHE_HOME", ".cache") / identifier).string();
}

}  // namespace kavlo::platform::gtk

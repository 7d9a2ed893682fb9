/*
 * Picks the place where refresh tokens are kept and supplies the lock that makes runs take turns.
 * open prefers the keyring and falls back to the session file, creating the folder only then.
 * Lock::take creates the folder itself, so it can run before open, and has to when a run will read
 * and then replace a token.
 */
#include "cloud_login/token_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cloud_login/secret_store.hpp"
#include "cloud_login/session_file.hpp"

namespace kavlo_local::token_store {

namespace {

constexpr const char* kLockName = "cloud-session.lock";

std::string folder_error(const fs::path& folder, int error) {
  return folder.string() + ": " + support::os_error_text(error);
}

}  // namespace

support::Result<fs::path> state_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is skipped like an unset one; it would make the folder depend on the current
  // directory.
  if (state && fs::path(state).is_absolute()) return fs::path(state) / "kavlo";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* user = ::getpwuid(::getuid());
    if (!user || !user->pw_dir) return support::fail("Cannot find the home folder.");
    home = user->pw_dir;
  }
  return fs::path(home) / ".local" / "state" / "kavlo";
}

support::Status make_private_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return support::fail(folder.parent_path().string() + ": " + error.message());
  // mkdir tells a new folder from an existing one, so the mode is set only on a folder made here.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits from the mode; the folder is its user's alone either way.
    if (::chmod(folder.c_str(), 0700) != 0) return support::fail(folder_error(folder, errno));
  } else if (errno != EEXIST) {
    return support::fail(folder_error(folder, errno));
  }
  return {};
}

support::Result<std::unique_ptr<Store>> open(const fs::path& folder,
                                             std::chrono::milliseconds probe_limit) {
  if (auto keyring = secret_store::connect(probe_limit)) return keyring;
  if (auto made = make_private_folder(folder); !made) return made.failure();
  std::unique_ptr<Store> file = session_file::open(folder, [](const fs::path& path) {
    std::fprintf(stderr, "No Secret Service is available: the cloud sign-in is kept in %s.\n",
                 path.c_str());
  });
  return file;
}

support::Result<Lock> Lock::take(const fs::path& folder) {
  if (auto made = make_private_folder(folder); !made) return made.failure();
  const fs::path path = folder / kLockName;
  // O_CLOEXEC keeps the descriptor out of programs this process starts; one that inherited it
  // would hold the lock after the run let go.
  support::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return support::fail(folder_error(path, errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    // A signal can interrupt the wait, which then starts again.
    if (errno != EINTR) return support::fail(folder_error(path, errno));
  }
  return Lock(std::move(fd));
}

}  // namespace kavlo_local::token_store

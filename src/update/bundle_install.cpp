#include "update/bundle_install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/fd.hpp"
#include "update/unpack.hpp"

namespace kavlo::update {

namespace {

using support::fail;
using support::Result;
using support::Status;

constexpr std::string_view kStagingPrefix = ".kavlo-update-";

// Removes the staging folder (and the old bundle once it has moved there) on every way out.
class Staging {
 public:
  explicit Staging(std::filesystem::path path) : m_path(std::move(path)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

Status check_executable(const std::filesystem::path& bundle) {
  struct stat info {};
  const auto exe = bundle / kBundleExecutable;
  if (::lstat(exe.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR)) {
    return fail("The update does not contain the program " + std::string(kBundleExecutable));
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> bundle_of(const std::filesystem::path& exe) {
  // The ".app" suffix keeps an installation under a shared prefix (/usr/bin/kavlo) from ever
  // being taken for a bundle and replaced whole.
  const auto bin = exe.parent_path();
  if (bin.filename() != "bin" || bin.parent_path().extension() != ".app") {
    return fail("kavlo is not running from an application bundle");
  }
  return bin.parent_path();
}

Status install_bundle(std::string_view archive, const std::filesystem::path& bundle) {
  struct stat info {};
  if (::lstat(bundle.c_str(), &info) != 0) return fail(support::os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail("The application bundle is not a folder");

  // An install that a crash interrupted leaves its staging folder; one install runs at a time
  // (the program runs once per user), so every such folder is a leftover.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(bundle.parent_path(), ignored)) {
    if (entry.path().filename().string().starts_with(kStagingPrefix)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  // Beside the bundle, so that the exchange is a rename within one file system.
  std::string pattern = (bundle.parent_path() / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return fail(support::os_error_text(errno));
  Staging staging(pattern);

  auto unpacked = unpack(archive, staging.path());
  if (!unpacked) return unpacked.failure();
  if (auto found = check_executable(*unpacked); !found) return found;

  // Everything unpacked reaches the disk before its name can: after a crash the new bundle is
  // either not in place or complete.
  support::UniqueFd parent(
      ::open(bundle.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return fail(support::os_error_text(errno));
  if (::syncfs(parent.get()) != 0) return fail(support::os_error_text(errno));

  if (::renameat2(AT_FDCWD, unpacked->c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
    return fail(support::os_error_text(errno));
  }
  // The exchange itself is made durable; the old bundle goes with the staging folder.
  (void)::fsync(parent.get());
  return {};
}

}  // namespace kavlo::update

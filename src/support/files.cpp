#include "support/files.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>

#include "support/fd.hpp"

namespace support {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

Result<std::string> read_all(const UniqueFd& fd,
                             std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  std::string content;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return os_error(EFBIG);
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      // The file may grow while it is read.
      if (static_cast<std::size_t>(n) > limit - content.size()) return os_error(EFBIG);
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return content;
    } else if (errno != EINTR) {
      return os_error(errno);
    }
  }
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return os_error(errno);
  return read_all(fd);
}

Result<std::string> read_own_file(const std::filesystem::path& path) {
  auto regular_only = [](const struct stat& info) -> Status {
    if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
    if (S_ISLNK(info.st_mode)) return os_error(ELOOP);
    if (!S_ISREG(info.st_mode)) return os_error(EINVAL);
    return {};
  };
  // Looked at before opening, as opening some devices has effects of its own.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
  if (Status regular = regular_only(info); !regular) return regular.failure();
  // Not blocking, so that a pipe swapped in meanwhile does not wait for a writer; checked
  // again on what was opened.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return os_error(errno);
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (Status regular = regular_only(info); !regular) return regular.failure();
  return read_all(fd, kOwnFileLimit);
}

Status write_file(const std::filesystem::path& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return os_error(errno);
  if (Status written = write_all(fd, content); !written) return written;
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd.release()) != 0 && errno != EINTR) return os_error(errno);
  return {};
}

std::string random_name(std::size_t length) {
  static std::once_flag initialised;
  // randombytes stays usable even if sodium_init fails, so its result does not matter here.
  std::call_once(initialised, [] { [[maybe_unused]] int ignored = sodium_init(); });
  std::string name;
  name.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    name.push_back(kNameAlphabet[randombytes_uniform(kNameAlphabet.size())]);
  }
  return name;
}

}  // namespace support

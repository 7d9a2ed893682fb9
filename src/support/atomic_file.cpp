#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/owner_record.hpp"

namespace support {

namespace {

namespace fs = std::filesystem;

// The name (kTemporaryPrefix, then the owner) records its owner, so that what a killed process
// leaves can be told from a file some other program is still writing.
constexpr std::size_t kTemporaryRandomLength = 6;
// Six random characters leave 62^6 names; running into taken ones this often means trouble.
constexpr int kCreateAttempts = 100;
// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

// The temporary file: removed on destruction unless it has been renamed away.
class TemporaryFile {
 public:
  TemporaryFile(fs::path path, UniqueFd fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    m_fd.reset();
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }

  const fs::path& path() const { return m_path; }
  UniqueFd& fd() { return m_fd; }
  void renamed() { m_path.clear(); }

 private:
  fs::path m_path;
  UniqueFd m_fd;
};

// Where the bytes have to go: the destination itself, or, when it is a symbolic link (or a
// chain of them), the file it finally names, even one that does not exist yet. Renaming over
// the link would turn the user's link into a copy.
Result<fs::path> final_target(const fs::path& destination) {
  fs::path path = destination;
  for (int hop = 0;; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (hop == kMaxLinkHops) return os_error(ELOOP);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return os_error(errno);
    if (static_cast<std::size_t>(length) == sizeof target) return os_error(ENAMETOOLONG);
    const fs::path next(std::string(target, static_cast<std::size_t>(length)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

}  // namespace

Status replace_file(const fs::path& folder, const fs::path& destination, std::string_view bytes,
                    std::optional<mode_t> mode, std::string_view rename_failed) {
  auto target = final_target(destination);
  if (!target) return target.failure();
  // A temporary file beside a link's target, so that the rename stays within one file system.
  const fs::path target_folder = *target == destination ? folder : target->parent_path();
  // The replacement keeps the permissions of the file it replaces (a private draft stays
  // private); a new file gets the default ones.
  std::optional<mode_t> kept_mode = mode;
  if (struct stat info{};
      !kept_mode && ::stat(target->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    kept_mode = info.st_mode & 07777;
  }

  // What a killed writer left here goes first, so that it cannot pile up over runs.
  remove_abandoned_temporaries(target_folder);
  std::optional<TemporaryFile> temporary;
  for (int attempt = 1; !temporary; ++attempt) {
    fs::path path = target_folder / (std::string(kTemporaryPrefix) + owner_tag() +
                                     random_name(kTemporaryRandomLength));
    // Created with no more than the requested mode, so its bytes are never readable by more.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666));
    if (fd) {
      temporary.emplace(std::move(path), std::move(fd));
    } else if (errno != EEXIST || attempt == kCreateAttempts) {
      return os_error(errno);
    }
  }
  if (kept_mode && ::fchmod(temporary->fd().get(), *kept_mode) != 0) {
    return os_error(errno);
  }

  if (Status written = write_all(temporary->fd(), bytes); !written) return written;
  // Flushed before the rename: otherwise a crash soon after could leave the destination
  // empty or torn, the old content already gone.
  if (::fsync(temporary->fd().get()) != 0) return os_error(errno);
  // Some file systems report a failed write only when the file is closed.
  if (::close(temporary->fd().release()) != 0 && errno != EINTR) return os_error(errno);

  if (::rename(temporary->path().c_str(), target->c_str()) != 0) {
    const int err = errno;
    return fail(os_error_kind(err), std::string(rename_failed) + os_error_text(err));
  }
  temporary->renamed();
  return sync_folder(target_folder);
}

Status sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot open or sync a folder at all; that says nothing about the disk.
  if (!fd || ::fsync(fd.get()) == 0 || errno == EINVAL || errno == ENOTSUP) return {};
  const int err = errno;
  return fail(os_error_kind(err), kNotDurable + os_error_text(err));
}

void remove_abandoned_temporaries(const fs::path& folder) {
  remove_left_behind(folder, Leftover::kFile, [](std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix)) return std::optional<Owner>();
    return tagged_owner(name, kTemporaryPrefix.size(), kTemporaryRandomLength);
  });
}

}  // namespace support

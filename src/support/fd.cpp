/*
 * Turns failures of pipe, write and limit calls into Error values. Each failing call passes errno
 * straight to os_error, before another call can overwrite it, and os_error joins the kind from
 * os_error_kind with the text from os_error_text.
 */
#include "support/fd.hpp"

#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace support {

void UniqueFd::reset(int fd) {
  // The old descriptor is closed after the new one is stored, so `fd` must not be the one already
  // held.
  int old = std::exchange(m_fd, fd);
  // On Linux the descriptor is released even when close reports EINTR, so it is never retried.
  if (old >= 0) ::close(old);
}

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return std::pair<UniqueFd, UniqueFd>(UniqueFd(fds[0]), UniqueFd(fds[1]));
}

Status write_all(const UniqueFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // If write took 4 of 10 bytes, the next turn sends the other 6; after an error, earlier bytes
    // stay written.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string os_error_text(int err) {
  // strerrordesc_np is untranslated, so texts do not change with the user's locale.
  if (const char* text = ::strerrordesc_np(err)) return text;
  return "Unknown error " + std::to_string(err);
}

ErrorKind os_error_kind(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ESRCH:
      return ErrorKind::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorKind::kPermission;
    case EEXIST:
    case ENOTEMPTY:
      return ErrorKind::kExists;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENOSPC:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return ErrorKind::kUnavailable;
    case EINVAL:
    // read_own_file picks EINVAL, EISDIR, ELOOP and EFBIG itself for files it refuses, so those
    // refusals get this kind.
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EFBIG:
      return ErrorKind::kInvalidInput;
    case ECANCELED:
      return ErrorKind::kCancelled;
    default:
      return ErrorKind::kOther;
  }
}

Error os_error(int err) { return fail(os_error_kind(err), os_error_text(err)); }

Result<std::uint64_t> raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return os_error(errno);
  // With a soft limit of 1024 and a hard one of 4096, 4096 is set and returned.
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return os_error(errno);
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace support

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace support {

// Sole owner of one file descriptor; closes it on destruction. A moved-from UniqueFd holds -1.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

  // Gives up ownership without closing.
  int release() { return std::exchange(m_fd, -1); }

  // Closes the held descriptor (if any) and takes `fd` instead.
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

// A new pipe (read end, write end), both ends close-on-exec.
Result<std::pair<UniqueFd, UniqueFd>> make_pipe();

// Writes every byte to `fd`, resuming after partial writes and interruptions. The error is the
// operating system's text.
Status write_all(const UniqueFd& fd, std::string_view bytes);

// The operating system's plain text for an errno value, e.g. "No such file or directory".
std::string os_error_text(int err);

// The kind of an errno value: ENOENT is not_found, EACCES and EPERM are permission, and so on.
ErrorKind os_error_kind(int err);

// The error for an errno value: the operating system's text and its kind.
Error os_error(int err);

// Raises the soft limit on open descriptors to the hard limit, which desktops set far above
// the soft one, and returns the new soft limit. A shell that holds many transfers, web
// processes and files must not fail at 1024 descriptors.
Result<std::uint64_t> raise_descriptor_limit();

}  // namespace support

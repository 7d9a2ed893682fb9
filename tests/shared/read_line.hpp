#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace support::testing {

// Reads one line from a child's output, without its line break, giving up at `limit`: only a
// guard against a child that never speaks. What came before the limit or the end is returned.
inline std::string read_line(int fd, std::chrono::seconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace support::testing

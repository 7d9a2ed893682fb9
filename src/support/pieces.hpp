#pragma once

// Bytes kept as the pieces they arrived in. A long body read piece by piece never moves what
// was already read, so holding it costs its own size and not twice that while a buffer grows.

#include <cstddef>
#include <deque>
#include <string>

namespace support {

class Pieces {
 public:
  Pieces() = default;
  // Not explicit: a body given whole is one piece.
  Pieces(std::string whole);
  Pieces(const char* whole) : Pieces(std::string(whole)) {}

  void append(std::string piece);
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  // The bytes in one text; for the small bodies that are handled whole.
  std::string joined() const;

  // Copies up to `capacity` of the first bytes to `buffer`, drops them, and returns how many.
  std::size_t take(char* buffer, std::size_t capacity);

 private:
  std::deque<std::string> m_pieces;
  std::size_t m_front_taken = 0;  // bytes of the first piece already taken
  std::size_t m_size = 0;         // bytes not yet taken
};

}  // namespace support

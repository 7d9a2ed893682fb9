/*
 * Queues strings and copies them out front first, tracking an offset into the front one instead of
 * shifting its bytes.
 */
#include "support/pieces.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace support {

Pieces::Pieces(std::string whole) { append(std::move(whole)); }

void Pieces::append(std::string piece) {
  // Queued pieces thus have bytes left, so each pass of take() advances.
  if (piece.empty()) return;
  m_size += piece.size();
  m_pieces.push_back(std::move(piece));
}

std::string Pieces::joined() const {
  std::string whole;
  whole.reserve(m_size);
  for (std::size_t i = 0; i < m_pieces.size(); ++i) {
    // Only the front piece can be partly taken.
    whole.append(m_pieces[i], i == 0 ? m_front_taken : 0);
  }
  return whole;
}

std::size_t Pieces::take(char* buffer, std::size_t capacity) {
  std::size_t written = 0;
  while (written < capacity && !m_pieces.empty()) {
    const std::string& front = m_pieces.front();
    // With "abc" and "de" queued, take(4) copies 3, then 1, leaving m_front_taken and m_size at 1.
    std::size_t n = std::min(capacity - written, front.size() - m_front_taken);
    std::memcpy(buffer + written, front.data() + m_front_taken, n);
    written += n;
    m_front_taken += n;
    if (m_front_taken == front.size()) {
      m_pieces.pop_front();  // sent bytes are not kept
      m_front_taken = 0;
    }
  }
  m_size -= written;
  return written;
}

}  // namespace support

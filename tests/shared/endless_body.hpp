#pragma once

// A response body far longer than any limit, sent in pieces as a runaway runtime would: it
// counts what went out and notes when a write failed because the peer closed the connection.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "byte_pattern.hpp"

namespace support::testing {

enum class Framing { kWithLength, kChunked };

class EndlessBody {
 public:
  static constexpr std::uint64_t kSize = std::uint64_t{1} << 30;

  // Answers with the body; the object must outlive the exchange.
  void answer(httplib::Response& response, Framing framing) {
    if (framing == Framing::kChunked) {
      response.set_chunked_content_provider(
          "application/octet-stream",
          [this](std::size_t offset, httplib::DataSink& sink) { return send(offset, sink); });
    } else {
      response.set_content_provider(kSize, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t,
                                           httplib::DataSink& sink) { return send(offset, sink); });
    }
  }

  std::uint64_t sent() const { return m_sent; }
  // The peer closed the connection while the body was still going out.
  bool cut_off() const { return m_cut_off; }

 private:
  static constexpr std::size_t kPiece = 64 << 10;

  bool send(std::size_t offset, httplib::DataSink& sink) {
    if (offset >= kSize) {
      sink.done();
      return true;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, kSize - offset));
    if (!sink.write(m_piece.data(), length)) {
      m_cut_off = true;
      return false;
    }
    m_sent += length;
    return true;
  }

  const std::string m_piece = byte_pattern(kPiece);
  std::atomic<std::uint64_t> m_sent = 0;
  std::atomic<bool> m_cut_off = false;
};

}  // namespace support::testing

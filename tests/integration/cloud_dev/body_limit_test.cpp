// Bodies over the service's 16 MiB limit: refused on the header when their length says so,
// and as soon as they pass the limit when it does not, so that none is ever held.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "cloud_dev_fixture.hpp"
#include "support/fd.hpp"
#include "support/url.hpp"

namespace cloud_dev {
namespace {

constexpr std::size_t kLimit = std::size_t{16} << 20;
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Far more than the limit and whatever the sockets between client and service buffer.
constexpr std::size_t kOffered = std::size_t{96} << 20;

class BodyLimitTest : public CloudDevSuite {
 protected:
  // Under AddressSanitizer the service keeps what it frees in a quarantine, which its peak
  // memory would count as held bodies; the service this suite starts keeps none.
  static void SetUpTestSuite() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited ? std::string(inherited) + ":" : std::string();
    ::setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=0").c_str(), 1);
    CloudDevSuite::SetUpTestSuite();
  }

  // A connection to the service; a broken service leaves reads waiting no longer than this.
  support::UniqueFd connect_to_service() {
    auto url = support::parse_url(service().address());
    support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(url->port.value_or(0)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval guard{30, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    return fd;
  }

  static std::string head(const std::string& framing) {
    return "PUT /fonts/nothing/glyphs/A HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/json\r\n" +
           framing + "\r\n";
  }

  // The first line of the answer, or what is there when the connection ends first.
  static std::string status_line(int fd) {
    std::string received;
    char buffer[4096];
    while (received.find("\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received.substr(0, received.find("\r\n"));
  }

  // Sends a chunked body of up to kOffered bytes; how much went before the service closed.
  static std::size_t send_chunked(int fd) {
    const std::string piece = "100000\r\n" + std::string(kPiece, 'x') + "\r\n";
    std::size_t sent = 0;
    while (sent < kOffered) {
      if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(piece.size())) {
        break;
      }
      sent += kPiece;
    }
    return sent;
  }

  std::size_t peak_memory_kib() {
    std::ifstream status("/proc/" + std::to_string(service().pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
    }
    return 0;
  }
};

TEST_F(BodyLimitTest, ALengthOverTheLimitIsAnsweredBeforeAnyOfTheBody) {
  auto fd = connect_to_service();
  const std::string request = head("Content-Length: " + std::to_string(kLimit + 1) + "\r\n");
  ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  EXPECT_EQ(status_line(fd.get()), "HTTP/1.1 413 Payload Too Large");
}

TEST_F(BodyLimitTest, AChunkedBodyIsCutOffOnceItPassesTheLimit) {
  auto fd = connect_to_service();
  const std::string request = head("Transfer-Encoding: chunked\r\n");
  ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  EXPECT_LT(send_chunked(fd.get()), kOffered);
}

TEST_F(BodyLimitTest, ParallelOversizeBodiesLeaveMemoryFlat) {
  // The peak starts again from what the service holds now, not from its start-up's.
  std::ofstream("/proc/" + std::to_string(service().pid()) + "/clear_refs") << "5";
  const std::size_t before = peak_memory_kib();
  std::vector<std::future<std::size_t>> senders;
  for (int i = 0; i < 4; ++i) {
    senders.push_back(std::async(std::launch::async, [this] {
      auto fd = connect_to_service();
      std::string request = head("Transfer-Encoding: chunked\r\n");
      ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
      return send_chunked(fd.get());
    }));
    senders.push_back(std::async(std::launch::async, [this] {
      auto fd = connect_to_service();
      std::string request = head("Content-Length: " + std::to_string(kOffered) + "\r\n");
      ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
      const std::string piece(kPiece, 'x');
      std::size_t sent = 0;
      while (sent < kOffered && ::send(fd.get(), piece.data(), piece.size(), MSG_NOSIGNAL) ==
                                    static_cast<ssize_t>(piece.size())) {
        sent += kPiece;
      }
      return sent;
    }));
  }
  for (auto& sender : senders) EXPECT_LT(sender.get(), kOffered);
  // Each may hold up to the limit while it is read; none holds more, and none twice.
  EXPECT_LT(peak_memory_kib() - before, 4 * 2 * kLimit / 1024);
}

}  // namespace
}  // namespace cloud_dev

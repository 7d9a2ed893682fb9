// Long bodies through WebKitGTK's scheme requests: responses that arrive while the page reads
// them, and uploads, which the handler gets whole.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <memory>

#include "byte_pattern.hpp"
#include "desktop.hpp"
#include "support/url.hpp"

namespace kavlo::gtk_e2e {
namespace {

// The page's relative fetches resolve against this address, so '/body' and '/upload' reach the
// same scheme handler.
constexpr const char* kStreamPage = "kavlo-test://localhost/stream-page";
// 65536 bytes, so the 6 MiB body below takes 96 pieces.
constexpr std::size_t kPiece = 64 << 10;

// The same checksum as the page computes over the bytes it received.
std::uint32_t checksum(std::size_t size) {
  // Unsigned arithmetic wraps at 32 bits, as Math.imul with >>> 0 does in the page. The order of
  // bytes counts: 1, 2 gives 33, but 2, 1 gives 63.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    sum = sum * 31 + static_cast<std::uint8_t>(support::testing::pattern_byte(i));
  return sum;
}

// `size` bytes in pieces, or an error once `break_at` bytes have gone.
class PatternSource final : public platform::BodySource {
 public:
  PatternSource(std::size_t size, std::size_t break_at) : m_size(size), m_break_at(break_at) {}

  void next(std::function<void(platform::Result<std::string>)> ready) override {
    // Checked once per piece, so a break takes effect at a piece boundary. With break_at 1048576,
    // 16 pieces go out and the 17th call fails.
    if (m_offset >= m_break_at) return ready(support::fail("the producer broke off"));
    std::string piece;
    // The end is capped at m_size, so the last piece may be shorter. After that the loop adds
    // nothing, and the empty piece marks the end of the body.
    for (std::size_t end = std::min(m_size, m_offset + kPiece); m_offset < end; ++m_offset) {
      piece += support::testing::pattern_byte(m_offset);
    }
    ready(std::move(piece));
  }

 private:
  std::size_t m_size;
  std::size_t m_break_at;
  std::size_t m_offset = 0;
};

std::size_t query_number(const support::Url& url, const std::string& name) {
  // value_or returns a temporary; binding it to a const reference keeps it alive until the
  // function returns.
  const std::string& query = url.query.value_or("");
  auto at = query.find(name + "=");
  // A missing number becomes the largest size, so a request without "break" is sent to its end.
  if (at == std::string::npos) return SIZE_MAX;
  std::size_t value = 0;
  const char* start = query.data() + at + name.size() + 1;
  // Parsing stops at the first character that is not a digit: "size=4194304&break=1048576" gives
  // 4194304 for size.
  std::from_chars(start, query.data() + query.size(), value);
  return value;
}

class StreamedBodies : public testing::Test {
 protected:
  void SetUp() override {
    desktop().set_scheme([](const std::string&, platform::SchemeRequest request,
                            platform::Responder respond) {
      if (request.url == kStreamPage) {
        return respond({200, {{"content-type", "text/html"}}, "<!doctype html><p>stream</p>"});
      }
      auto url = support::parse_url(request.url);
      if (!url) return respond({400, {}, {}});
      if (url->path == "/upload") {
        // The size and the page's checksum of the bytes, as they reached the handler.
        std::uint32_t sum = 0;
        // The cast matters where char is signed: bytes above 127 would otherwise be added as
        // negative numbers.
        for (char byte : request.body.joined()) sum = sum * 31 + static_cast<std::uint8_t>(byte);
        return respond({200, {}, std::to_string(request.body.size()) + " " + std::to_string(sum)});
      }
      platform::SchemeResponse response{200, {{"content-type", "application/octet-stream"}}, {}};
      // Each request gets its own source, because a source remembers how far it has read.
      response.body_stream =
          std::make_shared<PatternSource>(query_number(*url, "size"), query_number(*url, "break"));
      respond(std::move(response));
    });
    // The handler has to be in place first, since creating the window already loads the stream
    // page through it.
    ASSERT_TRUE(desktop().shell->create_window(window_spec("stream", kStreamPage)));
    ASSERT_TRUE(loaded("stream", kStreamPage));
  }

  void TearDown() override {
    desktop().set_scheme(nullptr);
    (void)desktop().shell->destroy_window("stream");
  }
};

TEST_F(StreamedBodies, ALargeBodyArrivesWholeAndInOrder) {
  constexpr std::size_t kSize = 6 << 20;
  // The size in the address is kSize written out: 6 << 20 is 6291456.
  auto answer = eval("stream", R"js((async () => {
    const response = await fetch('/body?size=6291456');
    const bytes = new Uint8Array(await response.arrayBuffer());
    let sum = 0;
    for (const byte of bytes) sum = (Math.imul(sum, 31) + byte) >>> 0;
    return {status: response.status, length: bytes.length, sum};
  })())js");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ((*answer)["length"], kSize);
  EXPECT_EQ((*answer)["sum"], checksum(kSize));
}

// The page sends 3670033 bytes, which is 56 pieces of 65536 and 17 more. The term i * 7 repeats
// every 256 bytes, so i >> 12 is added to make neighbouring 4096-byte blocks differ and a swapped
// block change the checksum.
TEST_F(StreamedBodies, ALargeUploadReachesTheHandlerWholeAndInOrder) {
  // Longer than the pieces the body is read in, and not a multiple of them.
  auto answer = eval("stream", R"js((async () => {
    const bytes = new Uint8Array(3.5 * 1048576 + 17);
    let sum = 0;
    for (let i = 0; i < bytes.length; ++i) {
      bytes[i] = (i * 7 + (i >> 12)) & 255;
      sum = (Math.imul(sum, 31) + bytes[i]) >>> 0;
    }
    const response = await fetch('/upload', {method: 'POST', body: bytes});
    return {expected: bytes.length + ' ' + sum, received: await response.text()};
  })())js");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["received"], (*answer)["expected"]);
}

TEST_F(StreamedBodies, AnUploadOverTheLimitIsRefusedWithoutReachingTheHandler) {
  // The limit is written into the script from the C++ constant, so the two sizes stay on either
  // side of it if it changes.
  auto answer =
      eval("stream", "(async () => {\n  const limit = " + std::to_string(kRequestBodyLimit) +
                         R"js(;
    const sizes = [limit, limit + 1];
    const answers = [];
    for (const size of sizes) {
      const response = await fetch('/upload', {method: 'POST', body: new Uint8Array(size)});
      answers.push([response.status, await response.text()]);
    }
    return answers;
  })())js");
  ASSERT_TRUE(answer) << answer.error();
  // Zero bytes: the handler's checksum of them is 0.
  const std::string whole = std::to_string(kRequestBodyLimit) + " 0";
  // The handler answers an upload with its size and checksum, so the empty text beside 413 shows
  // that it did not run for the second one.
  EXPECT_EQ(*answer, Json::array({Json::array({200, whole}), Json::array({413, ""})}));
}

TEST_F(StreamedBodies, ABodyThatBreaksOffFailsThePagesReadAfterItsStatus) {
  // The body breaks off after 1 MiB of 4 MiB. By then the status has been sent, so fetch resolves
  // with 200 and the failure shows up in arrayBuffer.
  auto answer = eval("stream", R"js((async () => {
    const response = await fetch('/body?size=4194304&break=1048576');
    try {
      await response.arrayBuffer();
      return 'complete ' + response.status;
    } catch (error) {
      return 'broken ' + response.status;
    }
  })())js");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "broken 200");
}

}  // namespace
}  // namespace kavlo::gtk_e2e

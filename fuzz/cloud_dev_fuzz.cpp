// Feeds untrusted text to the development cloud service's decoders: form bodies and queries,
// percent-encoded paths, and the glyph JSON of the font API. The first byte picks one. Forms
// are checked against the shell's own encoder, paths against its component encoder, and a
// glyph the service accepts must come back from it as JSON that it accepts again unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud_dev/glyph_json.hpp"
#include "cloud_dev/http_message.hpp"
#include "scratch.hpp"
#include "support/json.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace cloud_dev {
namespace {

namespace http = cloud_dev::http;

void form_round_trip(std::string_view text) {
  auto fields = http::form_decode(text);
  if (!fields) return;
  std::vector<std::pair<std::string, std::string>> pairs(fields->begin(), fields->end());
  auto again = http::form_decode(support::form_encode(pairs));
  if (!again || *again != *fields) fuzz::violated("a decoded form does not survive encoding");
}

void path_round_trip(std::string_view text) {
  auto segments = http::path_segments(text);
  if (!segments) return;
  std::string path;
  for (const auto& segment : *segments) path += "/" + support::percent_encode_component(segment);
  if (path.empty()) path = "/";
  auto again = http::path_segments(path);
  if (!again || *again != *segments)
    fuzz::violated("decoded path segments do not survive encoding");
}

void glyph_round_trip(std::string_view text) {
  auto data = cloud_dev::glyph_json::parse(text, "a");
  if (!data) return;
  const cloud_dev::projects::Glyph glyph{"a", *data, 1};
  const http::Reply reply = http::json_reply(200, cloud_dev::glyph_json::to_json(glyph));
  if (!support::valid_utf8(reply.body)) fuzz::violated("a glyph reply is not UTF-8");
  auto again = cloud_dev::glyph_json::parse(reply.body, "a");
  if (!again) fuzz::violated("a glyph the service sends back is refused: " + again.error());
  if (again->width != data->width || again->unicodes != data->unicodes ||
      again->outline != data->outline) {
    fuzz::violated("a glyph the service sends back reads differently");
  }
}

// Whatever a request carries may be echoed in an error or a page.
void check_echoes(std::string_view text) {
  const http::Reply reply = http::error_reply(400, "invalid_request", text);
  if (!support::parse_json(reply.body)) fuzz::violated("an error reply is not JSON");
  if (http::html_escape(text).find_first_of("<>\"'") != std::string::npos) {
    fuzz::violated("escaped HTML keeps markup");
  }
}

}  // namespace
}  // namespace cloud_dev

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::pick_reader(
      data, size,
      {cloud_dev::form_round_trip, cloud_dev::path_round_trip, cloud_dev::glyph_round_trip});
  cloud_dev::check_echoes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#pragma once

// How much a page or a runtime may send through the shell at once. Each is far above what the
// editor needs and far below what would exhaust the shell; README's "Limits" says why each is
// what it is.

#include <cstddef>
#include <cstdint>

namespace kavlo::core {

// One response body to a page, from a runtime or from the cloud. WebKitGTK reads a scheme
// response to its end whatever the page does, so this is what one response can cost. The
// largest answer of the font API is a layer's outlines; 256 MiB holds about 50,000 glyphs.
inline constexpr std::uint64_t kResponseBodyLimit = std::uint64_t{256} << 20;

// One request body from a page (a glyph, font info, an upload); larger ones are answered 413.
inline constexpr std::size_t kRequestBodyLimit = std::size_t{128} << 20;

// One bridge call as the page sent it (its JSON text; a draft snapshot is the largest).
inline constexpr std::size_t kBridgeMessageLimit = std::size_t{64} << 20;

}  // namespace kavlo::core

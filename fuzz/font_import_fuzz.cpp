// Feeds untrusted bytes to the font importer's two readers: the sniffer that tells a single
// font from a family by the table directories (OpenType, TrueType, collections, WOFF, WOFF2),
// and the FreeType reader that turns the file into the font model. Whatever the sniffer accepts
// the reader is asked to read, so the two stay in step on hostile files too.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/binary_font.hpp"
#include "import/font_sniff.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto kind = kavlo_local::font_sniff::inspect_font(bytes, "input");
  if (!kind) return 0;
  const auto file = fuzz::scratch() / "input.font";
  fuzz::write_file(file, bytes);
  if (*kind == kavlo_local::font_sniff::ImportKind::kSingle) {
    (void)kavlo_local::binary_font::read(file);
  } else {
    auto family = kavlo_local::binary_font::read_family(file);
    if (family) {
      for (const auto& master : family->masters) {
        if (master.location.size() != family->axes.size()) {
          fuzz::violated("a master's location does not have one value per axis");
        }
      }
    }
  }
  return 0;
}

// Feeds untrusted text to the Glyphs source reader, in both of its forms. The first byte picks
// one: an OpenStep property list on its own, a `.glyphs` file, or a `.glyphspackage` folder
// whose files are the input's sections (fontinfo.plist, order.plist, then one glyph each).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/glyphs_source.hpp"
#include "import/openstep_plist.hpp"
#include "scratch.hpp"

namespace {

void read_source(const std::filesystem::path& source) {
  auto masters = glyphs_source::master_count(source);
  if (masters && *masters == 1) (void)glyphs_source::read(source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)openstep_plist::parse(text, "input");
      break;
    case 1: {
      const auto file = fuzz::scratch() / "Input.glyphs";
      fuzz::write_file(file, text);
      read_source(file);
      break;
    }
    case 2: {
      const auto package = fuzz::fresh_folder("Input.glyphspackage");
      const auto files = fuzz::sections(text);
      fuzz::write_file(package / "fontinfo.plist", files[0]);
      if (files.size() > 1) fuzz::write_file(package / "order.plist", files[1]);
      for (std::size_t i = 2; i < files.size(); ++i) {
        fuzz::write_file(package / "glyphs" / ("g" + std::to_string(i) + ".glyph"), files[i]);
      }
      read_source(package);
      break;
    }
  }
  return 0;
}

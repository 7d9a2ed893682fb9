// Feeds untrusted text to the Glyphs source reader, in both of its forms. The first byte picks
// one: an OpenStep property list on its own, a `.glyphs` file, or a `.glyphspackage` folder
// whose files are the input's sections (fontinfo.plist, order.plist, then one glyph each).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/glyphs_family.hpp"
#include "import/glyphs_source.hpp"
#include "import/openstep_plist.hpp"
#include "scratch.hpp"

namespace kavlo_local {
namespace {

void read_source(const std::filesystem::path& source) {
  auto masters = glyphs_source::master_count(source);
  if (masters && *masters == 1) (void)glyphs_source::read(source);
  if (masters && *masters > 1) (void)glyphs_family::read(source);
}

void read_plist(std::string_view text) { (void)openstep_plist::parse(text, "input"); }

void read_file(std::string_view text) {
  const auto file = fuzz::scratch() / "Input.glyphs";
  fuzz::write_file(file, text);
  read_source(file);
}

void read_package(std::string_view text) {
  const auto package = fuzz::fresh_folder("Input.glyphspackage");
  const auto files = fuzz::sections(text);
  fuzz::write_file(package / "fontinfo.plist", files[0]);
  if (files.size() > 1) fuzz::write_file(package / "order.plist", files[1]);
  for (std::size_t i = 2; i < files.size(); ++i) {
    fuzz::write_file(package / "glyphs" / ("g" + std::to_string(i) + ".glyph"), files[i]);
  }
  read_source(package);
}

}  // namespace
}  // namespace kavlo_local

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::pick_reader(data, size,
                    {kavlo_local::read_plist, kavlo_local::read_file, kavlo_local::read_package});
  return 0;
}

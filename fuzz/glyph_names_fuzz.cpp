// Feeds untrusted text to the character set reader and the glyph file names of a UFO layer.
// Every name given a file — those of a set that reads, or each line of any input — must come
// out as a file name that is UTF-8 whenever the glyph name is, unique in its layer regardless
// of letter case, at most 255 bytes, and free of what some file system refuses.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "project/charsets.hpp"
#include "project/glyph_names.hpp"
#include "scratch.hpp"
#include "support/utf8.hpp"
#include "text/text.hpp"

namespace kavlo_local {
namespace {

constexpr std::size_t kMaxFileName = 255;

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void check_file_name(std::string_view glyph, const std::string& file, std::set<std::string>& seen) {
  const std::string shown = "the glyph name \"" + support::replace_invalid_utf8(glyph) + "\" ";
  if (support::valid_utf8(glyph) && !support::valid_utf8(file)) {
    fuzz::violated(shown + "gets a file name that is not UTF-8");
  }
  if (file.size() > kMaxFileName) fuzz::violated(shown + "gets a file name over 255 bytes");
  if (!file.ends_with(".glif") || file.front() == '.') {
    fuzz::violated(shown + "gets a file name that is hidden or not a .glif");
  }
  for (unsigned char c : file) {
    if (c < 0x20 || c == 0x7f ||
        std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos) {
      fuzz::violated(shown + "gets a file name with a character some file system refuses");
    }
  }
  if (!seen.insert(lower(file)).second) {
    fuzz::violated(shown + "gets a file name already taken in the layer");
  }
}

}  // namespace
}  // namespace kavlo_local

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> taken;
  std::set<std::string> seen;
  if (auto characters = kavlo_local::charsets::parse(text, "input.tsv")) {
    for (const auto& character : *characters) {
      kavlo_local::check_file_name(
          character.glyph, kavlo_local::glyph_names::file_name(character.glyph, taken), seen);
    }
  }
  // Lines of any text, so names need not get past the set's own rules first; a glyph name is
  // never empty.
  taken.clear();
  seen.clear();
  for (std::string_view line :
       kavlo_local::text::split(text, "\n", kavlo_local::text::Empty::kDrop)) {
    kavlo_local::check_file_name(line, kavlo_local::glyph_names::file_name(line, taken), seen);
  }
  return 0;
}

// Feeds untrusted text to the readers of a UFO's XML files and holds their writers to what was
// read: a glyph (.glif), a property list, a designspace and a whole UFO are read, written and
// read again, and what is written must read back equal. The first byte picks the reader.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "project/designspace.hpp"
#include "project/glif.hpp"
#include "project/plist.hpp"
#include "project/ufo.hpp"
#include "scratch.hpp"

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;
using font_model::Glyph;

// Glyph files keep coordinates to 1/1000, so a number read back may differ by half of that.
bool near(double written, double read) {
  return std::fabs(written - read) <= 0.0005 + std::fabs(written) * 1e-12;
}

bool same_outline(const Glyph& a, const Glyph& b) {
  if (a.name != b.name || a.unicodes != b.unicodes || !near(a.advance, b.advance) ||
      a.contours.size() != b.contours.size() || a.components.size() != b.components.size()) {
    return false;
  }
  for (std::size_t c = 0; c < a.contours.size(); ++c) {
    const auto& pa = a.contours[c].points;
    const auto& pb = b.contours[c].points;
    if (pa.size() != pb.size()) return false;
    for (std::size_t p = 0; p < pa.size(); ++p) {
      if (pa[p].type != pb[p].type || pa[p].smooth != pb[p].smooth || !near(pa[p].x, pb[p].x) ||
          !near(pa[p].y, pb[p].y)) {
        return false;
      }
    }
  }
  for (std::size_t c = 0; c < a.components.size(); ++c) {
    const auto& ca = a.components[c];
    const auto& cb = b.components[c];
    if (ca.base != cb.base || !near(ca.xx, cb.xx) || !near(ca.xy, cb.xy) || !near(ca.yx, cb.yx) ||
        !near(ca.yy, cb.yy) || !near(ca.dx, cb.dx) || !near(ca.dy, cb.dy)) {
      return false;
    }
  }
  return true;
}

void glyph_round_trip(std::string_view text) {
  const fs::path file = fuzz::scratch() / "input.glif";
  fuzz::write_file(file, text);
  auto read = glif::read(file);
  if (!read) return;
  const std::string written = glif::write(*read);
  fuzz::write_file(file, written);
  auto again = glif::read(file);
  if (!again) fuzz::violated("a written glyph does not read back: " + again.error());
  if (!same_outline(*read, *again)) fuzz::violated("a written glyph reads back different");
  if (glif::write(*again) != written) fuzz::violated("a glyph read back writes differently");
}

void plist_round_trip(std::string_view text) {
  const fs::path file = fuzz::scratch() / "input.plist";
  fuzz::write_file(file, text);
  auto read = plist::read(file);
  if (!read) return;
  fuzz::write_file(file, plist::write(*read));
  auto again = plist::read(file);
  if (!again) fuzz::violated("a written property list does not read back: " + again.error());
  if (*again != *read) fuzz::violated("a written property list reads back different");
}

// A whole UFO from the input's sections: metainfo.plist, fontinfo.plist, layercontents.plist,
// lib.plist, glyphs/contents.plist, then glyph files named g5.glif, g6.glif… after their section. A
// UFO that reads is written anew, as an import or a new project does, and must read back equal.
void ufo_round_trip(std::string_view text) {
  const fs::path folder = fuzz::fresh_folder("Input.ufo");
  const auto files = fuzz::sections(text);
  constexpr const char* kFiles[] = {"metainfo.plist", "fontinfo.plist", "layercontents.plist",
                                    "lib.plist", "glyphs/contents.plist"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    fuzz::write_file(folder / (i < std::size(kFiles) ? std::string(kFiles[i])
                                                     : "glyphs/g" + std::to_string(i) + ".glif"),
                     files[i]);
  }
  auto read = ufo::read(folder);
  if (!read) return;
  const fs::path copy = fuzz::fresh_folder("Written.ufo");
  if (!ufo::write(copy, *read)) return;
  auto again = ufo::read(copy);
  if (!again) fuzz::violated("a written UFO does not read back: " + again.error());
  if (again->family_name != read->family_name || again->style_name != read->style_name ||
      !near(read->units_per_em, again->units_per_em) ||
      !near(read->metrics.ascender, again->metrics.ascender) ||
      !near(read->metrics.descender, again->metrics.descender) ||
      !near(read->metrics.cap_height, again->metrics.cap_height) ||
      !near(read->metrics.x_height, again->metrics.x_height) ||
      again->glyphs.size() != read->glyphs.size()) {
    fuzz::violated("a written UFO reads back with other font data");
  }
  for (std::size_t i = 0; i < read->glyphs.size(); ++i) {
    if (!same_outline(read->glyphs[i], again->glyphs[i])) {
      fuzz::violated("a written UFO reads back with another glyph " + read->glyphs[i].name);
    }
  }
}

// Renames every source as a family copy does and reads the renamed document again.
void designspace_round_trip(std::string_view text) {
  const fs::path folder = fuzz::fresh_folder("family");
  const fs::path document = folder / "Family.designspace";
  fuzz::write_file(document, text);
  auto sources = designspace::read_sources(document);
  if (!sources) return;
  std::map<std::string, std::string> renamed;
  for (const auto& source : *sources) {
    renamed.emplace(source.filename, "Renamed-" + std::to_string(renamed.size()) + ".ufo");
  }
  auto rewritten = designspace::with_filenames(document, renamed);
  if (!rewritten) fuzz::violated("a readable designspace cannot be rewritten");
  fuzz::write_file(document, *rewritten);
  auto again = designspace::read_sources(document);
  if (!again) fuzz::violated("a rewritten designspace does not read back: " + again.error());
  if (again->size() != sources->size()) fuzz::violated("a rewritten designspace lost sources");
  for (std::size_t i = 0; i < sources->size(); ++i) {
    if ((*again)[i].filename != renamed.at((*sources)[i].filename) ||
        (*again)[i].path != (folder / (*again)[i].filename).lexically_normal()) {
      fuzz::violated("a rewritten designspace names other files than it was given");
    }
  }
}

}  // namespace
}  // namespace kavlo_local

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::pick_reader(data, size,
                    {kavlo_local::glyph_round_trip, kavlo_local::plist_round_trip,
                     kavlo_local::designspace_round_trip, kavlo_local::ufo_round_trip});
  return 0;
}

// kavlo-local --inspect-import: "single" or "family" for a readable source, an error otherwise.

#include <gtest/gtest.h>

#include <fstream>

#include "runtime_session.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

using namespace std::string_literals;

// Writes the low `size` bytes of `value`, highest first, as font files store numbers:
// be(0x00010000, 4) gives 00 01 00 00 and be(4, 2) gives 00 04. `size` must stay within 1 to 4,
// since shifting a 32-bit value by 32 or more is undefined.
std::string be(uint32_t value, int size) {
  std::string bytes;
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
    bytes += static_cast<char>((value >> shift) & 0xff);
  }
  return bytes;
}

// An sfnt whose table directory lists `tags`, each table four bytes long, placed at `base`
// inside a larger file (collections put fonts behind their header).
std::string sfnt(const std::string& version, const std::vector<std::string>& tags,
                 uint32_t base = 0) {
  // Four bytes of version, two of table count and six zeros make the 12-byte header; the search
  // fields of a real font stay zero here.
  std::string directory =
      version + be(static_cast<uint32_t>(tags.size()), 2) + std::string(6, '\0');
  // Table offsets count from the start of the file, not of the font, so `base` goes in. Four tags
  // at base 0 put the first table at 12 + 16 * 4 = 76.
  uint32_t data = base + 12 + 16 * static_cast<uint32_t>(tags.size());
  std::string tables;
  for (const auto& tag : tags) {
    // A record is tag, checksum (left zero), offset and length. Each tag must be exactly four
    // characters, which is why "CFF " keeps its space; a shorter one would shift every later
    // field.
    directory += tag + be(0, 4) + be(data + static_cast<uint32_t>(tables.size()), 4) + be(4, 4);
    tables += "data";
  }
  return directory + tables;
}

// A WOFF 1 file with a 44-byte header and 20 bytes per directory entry. Both lengths in an entry
// are 4, which in this format means the table is stored uncompressed, so the plain "data" is valid
// content.
std::string woff(const std::vector<std::string>& tags) {
  std::string header =
      "wOFF" + be(0x00010000, 4) + be(0, 4) + be(static_cast<uint32_t>(tags.size()), 2);
  header += std::string(44 - header.size(), '\0');
  uint32_t data = 44 + 20 * static_cast<uint32_t>(tags.size());
  std::string tables;
  for (const auto& tag : tags) {
    header +=
        tag + be(data + static_cast<uint32_t>(tables.size()), 4) + be(4, 4) + be(4, 4) + be(0, 4);
    tables += "data";
  }
  return header + tables;
}

// WOFF2 directory entries: known tags by index (head 1, maxp 4, glyf 10, loca 11, fvar 47);
// glyf and loca are transformed, so they carry a second length.
std::string woff2(bool variable) {
  // The `s` suffix keeps the zero byte that ends the loca entry; a plain literal would be cut off
  // there.
  std::string entries = "\x01\x10"s + "\x04\x06"s + "\x0a\x20\x18"s + "\x0b\x08\x00"s;
  int count = 4;
  if (variable) {
    entries += "\x2f\x10";
    count += 1;
  }
  entries +=
      "\x3f"
      "Zzzz"
      "\x04"s;  // a tag outside the known list
  count += 1;
  std::string header = "wOF2" + be(0x00010000, 4) + be(0, 4) + be(count, 2);
  // The fields so far take 14 bytes, so 34 zeros fill the header to 48. No compressed data follows
  // the directory, so the kind has to come from the directory alone.
  header += std::string(48 - header.size(), '\0');
  return header + entries;
}

// Each font is 12 + 64 + 16 = 92 bytes. With two fonts the header takes 12 + 4 * 2 = 20, so they
// start at 20 and 112, and each start is also passed as the base of that font's own table offsets.
std::string collection(int fonts) {
  std::string header = "ttcf" + be(0x00010000, 4) + be(fonts, 4);
  uint32_t offset = 12 + 4 * fonts;
  std::string bodies;
  for (int i = 0; i < fonts; ++i) {
    header += be(offset + static_cast<uint32_t>(bodies.size()), 4);
    bodies += sfnt(be(0x00010000, 4), {"glyf", "head", "loca", "maxp"},
                   offset + static_cast<uint32_t>(bodies.size()));
  }
  return header + bodies;
}

TEST(InspectImportTest, TellsSingleFontsFromFamilies) {
  auto dir = support::TempDir::create("kavlo-inspect-test-");
  ASSERT_TRUE(dir) << dir.error();
  const std::string truetype = be(0x00010000, 4);
  std::string truncated = sfnt(truetype, {"glyf", "head", "loca", "maxp"});
  // Cuts the 92 bytes to 90: the directory stays whole, but the last table, at 88, now runs past
  // the end.
  truncated.resize(truncated.size() - 2);
  struct Case {
    const char* file;
    std::string bytes;
    const char* kind;  // empty when the source is unreadable
  };
  // The content decides, not the container: an fvar table, a second font in a collection or a
  // second fontMaster makes a family, while a collection of one font stays single.
  const Case cases[] = {
      {"Sans.ttf", sfnt(truetype, {"glyf", "head", "loca", "maxp"}), protocol::kSingleImport},
      {"Sans.otf", sfnt("OTTO", {"CFF ", "head", "maxp"}), protocol::kSingleImport},
      {"Sans-VF.ttf", sfnt(truetype, {"fvar", "glyf", "gvar", "head", "loca", "maxp"}),
       protocol::kFamilyImport},
      {"Sans.woff", woff({"glyf", "head", "loca", "maxp"}), protocol::kSingleImport},
      {"Sans-VF.woff", woff({"CFF2", "fvar", "head", "maxp"}), protocol::kFamilyImport},
      {"Sans.woff2", woff2(false), protocol::kSingleImport},
      {"Sans-VF.woff2", woff2(true), protocol::kFamilyImport},
      {"One.ttc", collection(1), protocol::kSingleImport},
      {"Several.ttc", collection(2), protocol::kFamilyImport},
      {"Family.designspace",
       R"(<designspace format="5.0"><sources><source filename="A.ufo"/></sources></designspace>)",
       protocol::kFamilyImport},
      {"Sans.glyphs", "{familyName = Sans; fontMaster = ({id = m;}); glyphs = ();}",
       protocol::kSingleImport},
      {"Sans3.GLYPHS", "{.formatVersion = 3; fontMaster = ({id = m; name = Bold;});}",
       protocol::kSingleImport},
      {"Family.glyphs", "{fontMaster = ({id = a;}, {id = b;}); glyphs = ();}",
       protocol::kFamilyImport},
      {"Empty.glyphs", "{familyName = Empty;}", ""},
      {"Broken.glyphs", "{fontMaster = ({id = a;}", ""},
      {"Truncated.ttf", truncated, ""},
      {"Outlines.ttf", sfnt(truetype, {"head", "maxp"}), ""},
      {"Notes.otf", "just some text, not a font at all", ""},
      {"Broken.designspace", "<designspace><sources>", ""},
      {"Missing.ttf", "", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file);
    fs::path source = dir->path() / test.file;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the runtime reads them. Missing.ttf is skipped to test a path that does not exist.
    if (std::string_view(test.file) != "Missing.ttf")
      std::ofstream(source, std::ios::binary) << test.bytes;
    expect_inspection(source, test.kind);
  }
}

}  // namespace
}  // namespace kavlo_local

/*
 * Decides whether a source would import as a single font or as a family, and refuses what cannot
 * be read. inspect picks the check by source kind, going back through itself for a font extracted
 * from an archive, while raw font bytes go to inspect_font, which chooses a directory parser by
 * the first four bytes. The parsers share a Reader whose failure flag sticks, so they can read on
 * and test it later. They look at table directories only: the tables themselves are not decoded or
 * decompressed.
 */
#include "import/font_sniff.hpp"

#include <array>
#include <cstdint>
#include <set>

#include "files/files.hpp"
#include "import/glyphs_source.hpp"
#include "import/zip_source.hpp"
#include "project/designspace.hpp"
#include "project/project.hpp"
#include "support/runtime_protocol.hpp"

namespace kavlo_local::font_sniff {

namespace {

using Tags = std::set<std::string>;

constexpr uint32_t kTrueType = 0x00010000;
constexpr std::string_view kOpenType = "OTTO";
constexpr std::string_view kAppleTrueType = "true";
constexpr std::string_view kCollection = "ttcf";
constexpr std::string_view kWoff = "wOFF";
constexpr std::string_view kWoff2 = "wOF2";
constexpr size_t kWoff2KnownTagCount = 63;

// The table tags that WOFF2 stores as an index instead of four bytes, in index order.
constexpr std::array<std::string_view, kWoff2KnownTagCount> kWoff2KnownTags = {
    "cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf",
    "loca", "prep", "CFF ", "VORG", "EBDT", "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT",
    "VDMX", "vhea", "vmtx", "BASE", "GDEF", "GPOS", "GSUB", "EBSC", "JSTF", "MATH", "CBDT",
    "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt", "avar", "bdat", "bloc", "bsln", "cvar",
    "fdsc", "feat", "fmtx", "fvar", "gvar", "hsty", "just", "lcar", "mort", "morx", "opbd",
    "prop", "trak", "Zapf", "Silf", "Glat", "Gloc", "Feat", "Sill"};

// A cursor over big-endian bytes. After the first short read each later take() gives an empty view
// and number() gives 0, so a value is meaningful only while `failed` is false.
struct Reader {
  std::string_view bytes;
  size_t offset = 0;
  bool failed = false;

  std::string_view take(size_t size) {
    // Subtracting after the offset check avoids the overflow that offset + size could have with a
    // large offset.
    if (failed || offset > bytes.size() || bytes.size() - offset < size) {
      failed = true;
      return {};
    }
    auto part = bytes.substr(offset, size);
    offset += size;
    return part;
  }
  uint32_t number(size_t size) {
    uint32_t value = 0;
    for (unsigned char byte : take(size)) value = (value << 8) | byte;
    return value;
  }
  // WOFF2's variable-length UIntBase128.
  uint32_t base128() {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
      uint32_t byte = number(1);
      // Refuses a leading 0x80, which would be a padded zero, and a value whose top seven bits are
      // in use, since the shift would lose them. For 0x81 0x00 the value goes from 1 to 1 * 128 +
      // 0 = 128.
      if (failed || (i == 0 && byte == 0x80) || (value & 0xFE000000u)) break;
      value = (value << 7) | (byte & 0x7f);
      if (!(byte & 0x80)) return value;
    }
    failed = true;
    return 0;
  }
};

// The least a font needs to be importable here: the two basic tables and one outline table, so a
// bitmap-only font is refused.
bool has_outlines(const Tags& tags) {
  return tags.count("head") && tags.count("maxp") &&
         (tags.count("glyf") || tags.count("CFF ") || tags.count("CFF2"));
}

// Reads an sfnt table directory at `offset`; every table must lie inside the file.
support::Result<Tags> sfnt_tags(std::string_view bytes, size_t offset, const std::string& name) {
  Reader reader{bytes, offset};
  reader.take(4);
  uint32_t count = reader.number(2);
  reader.take(6);
  Tags tags;
  for (uint32_t i = 0; i < count && !reader.failed; ++i) {
    std::string tag(reader.take(4));
    reader.take(4);
    // Held in 64 bits because the sum of two 32-bit fields can wrap: 0xFFFFFFF0 + 0x20 would come
    // out as 0x10 and pass the check. Offsets count from the start of the file, also for a font
    // inside a collection.
    uint64_t start = reader.number(4);
    uint64_t length = reader.number(4);
    if (start + length > bytes.size()) reader.failed = true;
    tags.insert(tag);
  }
  if (reader.failed || !has_outlines(tags)) return support::fail(name + ": not a readable font");
  return tags;
}

support::Result<Tags> woff_tags(std::string_view bytes, const std::string& name) {
  Reader reader{bytes, 12};
  uint32_t count = reader.number(2);
  // Skips the rest of the 44-byte WOFF header: 12 + 2 + 30.
  reader.take(30);
  Tags tags;
  for (uint32_t i = 0; i < count && !reader.failed; ++i) {
    std::string tag(reader.take(4));
    uint64_t start = reader.number(4);
    // This is the compressed length, the one that takes up room in the file; the original length
    // is skipped with the checksum.
    uint64_t length = reader.number(4);
    reader.take(8);
    if (start + length > bytes.size()) reader.failed = true;
    tags.insert(tag);
  }
  if (reader.failed || !has_outlines(tags)) return support::fail(name + ": not a readable font");
  return tags;
}

// WOFF2 directory entries carry no offsets, so unlike the other two parsers this one has no table
// positions to compare with the file size.
support::Result<Tags> woff2_tags(std::string_view bytes, const std::string& name) {
  constexpr size_t kHeaderSize = 48;
  Reader reader{bytes, 12};
  uint32_t count = reader.number(2);
  reader.offset = kHeaderSize;
  Tags tags;
  for (uint32_t i = 0; i < count && !reader.failed; ++i) {
    uint32_t flags = reader.number(1);
    uint32_t index = flags & 0x3f;
    uint32_t transform = flags >> 6;
    // Index 63 means that the tag is spelled out in the next four bytes, which must be taken only
    // in that case or later entries would be misread.
    std::string tag = index < kWoff2KnownTagCount ? std::string(kWoff2KnownTags[index])
                                                  : std::string(reader.take(4));
    reader.base128();
    bool glyph_table = tag == "glyf" || tag == "loca";
    // A second length follows only for transformed tables, and the number for "not transformed" is
    // 3 for glyf and loca but 0 for others. Flags 0x0A mean glyf with transform 0, so two lengths;
    // 0xCA means glyf with transform 3, so one.
    if (glyph_table ? transform != 3 : transform != 0) reader.base128();
    tags.insert(tag);
  }
  if (reader.failed || !has_outlines(tags)) return support::fail(name + ": not a readable font");
  return tags;
}

support::Result<ImportKind> inspect_archive(const std::filesystem::path& archive) {
  auto contents = zip_source::survey(archive);
  if (!contents) return contents.failure();
  if (contents->holds == zip_source::Holds::kUfo) return ImportKind::kSingle;
  if (contents->holds == zip_source::Holds::kDesignspace) {
    // The masters are checked the way an import would find them, in a private folder.
    auto folder = support::TempDir::create("kavlo-zip-");
    if (!folder)
      return support::fail(folder.error_kind(), archive.string() + ": " + folder.error());
    std::string name = std::filesystem::path(contents->path).filename().string();
    auto extracted = zip_source::extract_family(archive, *contents, folder->path(), name);
    if (!extracted) {
      return support::fail(
          zip_source::in_archive_terms(extracted.error(), folder->path(), archive));
    }
    return ImportKind::kFamily;
  }
  auto font = zip_source::extract_font(archive, *contents);
  if (!font) return font.failure();
  // `font` owns the private folder, so it has to stay alive through this call and the rewording of
  // its error.
  auto kind = inspect(font->file);
  if (!kind)
    return support::fail(zip_source::in_archive_terms(kind.error(), font->folder.path(), archive));
  return kind;
}

}  // namespace

std::string_view text(ImportKind kind) {
  return kind == ImportKind::kFamily ? support::runtime_protocol::kFamilyImport
                                     : support::runtime_protocol::kSingleImport;
}

support::Result<ImportKind> inspect_font(std::string_view bytes, const std::string& name) {
  if (bytes.size() < 12) return support::fail(name + ": not a readable font");
  std::string_view signature = bytes.substr(0, 4);
  Reader header{bytes, 0};
  // Starts as a failure, which stands if no signature below matches.
  support::Result<Tags> tags = support::fail(name + ": not a readable font");
  if (signature == kCollection) {
    header.take(8);
    uint32_t fonts = header.number(4);
    if (fonts == 0 || header.failed) return support::fail(name + ": not a readable font");
    // Every font is checked, since a family import would take them all. A false, huge count ends
    // as soon as the offsets run past the end of the bytes.
    for (uint32_t i = 0; i < fonts; ++i) {
      uint32_t offset = header.number(4);
      if (header.failed) return support::fail(name + ": not a readable font");
      if (auto inner = sfnt_tags(bytes, offset, name); !inner) return inner.failure();
    }
    if (fonts > 1) return ImportKind::kFamily;
    // A collection of one font is judged like a plain font, so its tags are read again from the
    // first offset, at byte 12.
    tags = sfnt_tags(bytes, Reader{bytes, 12}.number(4), name);
  } else if (signature == kWoff) {
    tags = woff_tags(bytes, name);
  } else if (signature == kWoff2) {
    tags = woff2_tags(bytes, name);
  } else if (header.number(4) == kTrueType || signature == kOpenType ||
             signature == kAppleTrueType) {
    tags = sfnt_tags(bytes, 0, name);
  }
  if (!tags) return tags.failure();
  // An fvar table marks a variable font, which imports as several masters.
  return tags->count("fvar") ? ImportKind::kFamily : ImportKind::kSingle;
}

// The order matters: archives, designspaces and Glyphs sources are recognised first, and whatever
// remains is read whole and treated as font bytes.
support::Result<ImportKind> inspect(const std::filesystem::path& source) {
  if (zip_source::is_archive(source)) return inspect_archive(source);
  if (project::has_extension(source, ".designspace")) {
    auto sources = designspace::read_sources(source);
    if (!sources) return sources.failure();
    return ImportKind::kFamily;
  }
  if (glyphs_source::is_source(source)) {
    auto masters = glyphs_source::master_count(source);
    if (!masters) return masters.failure();
    // Zero masters is refused here, as the line below would otherwise report a family.
    if (*masters == 0) return support::fail(glyphs_source::master_count_refusal(source, 0));
    return *masters == 1 ? ImportKind::kSingle : ImportKind::kFamily;
  }
  auto bytes = files::read(source);
  if (!bytes) return bytes.failure();
  return inspect_font(*bytes, source.string());
}

}  // namespace kavlo_local::font_sniff

/*
 * Walks the raw bytes of the GPOS table, or of the legacy kern table when GPOS gave no pairs, and
 * adds what it finds to the font. Bytes does the bounds-checked reads, the table walkers follow
 * offsets from one structure to the next, and a single Reader turns glyph indices into names and
 * remembers the groups made so far. Since the first value stored for a pair stays, the order in
 * which lookups and subtables are visited decides the result. A read past the end stops the walk
 * at that point, and pairs found earlier are kept.
 */
#include "import/font_kerning.hpp"

#include <bit>
#include <map>
#include <optional>
#include <set>

namespace kavlo_local::font_kerning {

namespace {

// Lookup types and the value format bit as OpenType defines them.
constexpr uint16_t kPairPosition = 2, kExtension = 9;
constexpr uint16_t kXAdvance = 0x0004;

// Big-endian reads that fail (as nothing) past the end instead of reading beyond it.
struct Bytes {
  std::string_view data;

  std::optional<uint16_t> u16(size_t at) const {
    if (at + 2 > data.size()) return std::nullopt;
    return static_cast<uint16_t>(uint8_t(data[at]) << 8 | uint8_t(data[at + 1]));
  }
  std::optional<uint32_t> u32(size_t at) const {
    auto high = u16(at), low = u16(at + 2);
    if (!high || !low) return std::nullopt;
    return uint32_t(*high) << 16 | *low;
  }
  std::optional<std::string_view> tag(size_t at) const {
    if (at > data.size() || data.size() - at < 4) return std::nullopt;
    return data.substr(at, 4);
  }
};

// Glyph ids are 16-bit: a coverage or class table that spans more glyphs than there can be is
// broken, and following its ranges would take time and memory the font does not hold.
constexpr size_t kMostGlyphs = size_t{1} << 16;

// The glyphs a coverage table lists, in coverage order.
std::vector<uint16_t> coverage(const Bytes& bytes, size_t at) {
  // The position in this list matters: format 1 pair subtables use it as the index of the glyph's
  // pair set. A broken table therefore gives an empty list, not a partial one.
  std::vector<uint16_t> glyphs;
  auto format = bytes.u16(at), count = bytes.u16(at + 2);
  if (!format || !count) return glyphs;
  for (size_t i = 0; i < *count; ++i) {
    if (*format == 1) {
      auto glyph = bytes.u16(at + 4 + 2 * i);
      if (!glyph) return {};
      glyphs.push_back(*glyph);
    } else if (*format == 2) {
      // Format 2 holds six-byte ranges. The third field, the range's starting index, is not needed
      // because the ranges are appended in order: 10 to 12 adds three glyphs.
      auto start = bytes.u16(at + 4 + 6 * i), end = bytes.u16(at + 6 + 6 * i);
      if (!start || !end || *end < *start) return {};
      if (glyphs.size() + (*end - *start) + 1 > kMostGlyphs) return {};
      // The counter is wider than a glyph id on purpose: a 16-bit one would wrap after 65535 and
      // never pass an end of 65535.
      for (uint32_t glyph = *start; glyph <= *end; ++glyph) glyphs.push_back(uint16_t(glyph));
    }
  }
  return glyphs;
}

// Each glyph's class; class 0 (the glyphs left out) is not listed.
std::map<uint16_t, uint16_t> class_definition(const Bytes& bytes, size_t at) {
  std::map<uint16_t, uint16_t> classes;
  auto format = bytes.u16(at);
  // An optional that holds nothing compares unequal to a number, so a missing format matches
  // neither branch and gives no classes.
  if (format == 1) {
    auto start = bytes.u16(at + 2), count = bytes.u16(at + 4);
    for (size_t i = 0; start && count && i < *count; ++i) {
      auto value = bytes.u16(at + 6 + 2 * i);
      if (!value) return {};
      if (*value) classes[uint16_t(*start + i)] = *value;
    }
  } else if (format == 2) {
    auto count = bytes.u16(at + 2);
    size_t spanned = 0;
    for (size_t i = 0; count && i < *count; ++i) {
      auto start = bytes.u16(at + 4 + 6 * i), end = bytes.u16(at + 6 + 6 * i),
           value = bytes.u16(at + 8 + 6 * i);
      if (!start || !end || !value) return {};
      // The total is raised inside the condition and counts overlapping ranges each time, which
      // bounds the work as well as the size of the map. A reversed range adds nothing here and its
      // loop below does not run.
      if (*end >= *start && (spanned += *end - *start + 1) > kMostGlyphs) return {};
      for (uint32_t glyph = *start; glyph <= *end && *value; ++glyph)
        classes[uint16_t(glyph)] = *value;
    }
  }
  return classes;
}

// Collects pairs and groups into the font for one read. The names and the font are held by
// reference and must outlive it.
class Reader {
 public:
  Reader(const std::vector<std::string>& names, font_model::Font& font)
      : m_names(names), m_font(font) {}

  void glyph_pair(uint16_t first, uint16_t second, int16_t value) {
    if (first >= m_names.size() || second >= m_names.size()) return;
    // emplace leaves an existing value alone, so the first subtable that lists a pair wins over
    // later ones.
    m_font.kerning[m_names[first]].emplace(m_names[second], value);
  }

  // A class as a group of its side, shared with an earlier subtable's class of the same glyphs;
  // nothing when a glyph already belongs to another group of that side.
  std::optional<std::string> group(const std::vector<uint16_t>& glyphs, bool first_side) {
    if (glyphs.empty()) return std::nullopt;
    auto& known = first_side ? m_first_groups : m_second_groups;
    auto& taken = first_side ? m_first_taken : m_second_taken;
    if (auto found = known.find(glyphs); found != known.end()) return found->second;
    // All glyphs are checked before anything is stored, so a refused class leaves the font and the
    // bookkeeping unchanged. A glyph may be in only one group per side in a UFO.
    for (uint16_t glyph : glyphs) {
      if (glyph >= m_names.size() || taken.count(glyph)) return std::nullopt;
    }
    std::string name =
        std::string(first_side ? "public.kern1." : "public.kern2.") + m_names[glyphs.front()];
    // Guards against a group name already in the font, which two glyphs with the same name could
    // cause.
    if (m_font.groups.count(name)) return std::nullopt;
    std::vector<std::string>& members = m_font.groups[name];
    for (uint16_t glyph : glyphs) {
      members.push_back(m_names[glyph]);
      taken.insert(glyph);
    }
    known.emplace(glyphs, name);
    return name;
  }

  void class_pair(const std::string& first, const std::string& second, int16_t value) {
    m_font.kerning[first].emplace(second, value);
  }

 private:
  const std::vector<std::string>& m_names;
  font_model::Font& m_font;
  std::map<std::vector<uint16_t>, std::string> m_first_groups, m_second_groups;
  std::set<uint16_t> m_first_taken, m_second_taken;
};

// Where the advance adjustment sits in a value record of `format`, and the record's size.
struct ValueLayout {
  bool has_advance = false;
  size_t advance_at = 0;
  size_t size = 0;
};

// Each set bit of the format stands for one two-byte field, stored in bit order, so the advance
// follows whichever of the two placement fields are present. Format 0x0005 has one placement and
// the advance: the advance sits at byte 2 and the record is 4 bytes long.
ValueLayout layout_of(uint16_t format) {
  return {bool(format & kXAdvance), 2u * std::popcount(unsigned(format & 0x3)),
          2u * std::popcount(unsigned(format & 0xFF))};
}

// Offsets inside the subtable count from `at`. Only the first glyph's advance is taken; the second
// glyph's value record matters just for its size, which is needed to step to the next entry.
void pair_subtable(const Bytes& bytes, size_t at, Reader& reader) {
  auto format = bytes.u16(at), cover = bytes.u16(at + 2), format1 = bytes.u16(at + 4),
       format2 = bytes.u16(at + 6);
  if (!format || !cover || !format1 || !format2) return;
  ValueLayout first = layout_of(*format1), second = layout_of(*format2);
  if (!first.has_advance) return;
  std::vector<uint16_t> covered = coverage(bytes, at + *cover);
  if (*format == 1) {
    for (size_t i = 0; i < covered.size(); ++i) {
      auto set = bytes.u16(at + 10 + 2 * i);
      if (!set) return;
      size_t set_at = at + *set;
      auto count = bytes.u16(set_at);
      // An entry is the second glyph's id followed by both value records. With an advance alone
      // for the first glyph and nothing for the second it takes 4 bytes, so entry 1 has its glyph
      // at set_at + 6 and its value at set_at + 8.
      size_t record = 2 + first.size + second.size;
      for (size_t j = 0; count && j < *count; ++j) {
        size_t record_at = set_at + 2 + j * record;
        auto glyph = bytes.u16(record_at), value = bytes.u16(record_at + 2 + first.advance_at);
        if (!glyph || !value) return;
        reader.glyph_pair(covered[i], *glyph, static_cast<int16_t>(*value));
      }
    }
  } else if (*format == 2) {
    auto class1_at = bytes.u16(at + 8), class2_at = bytes.u16(at + 10);
    auto class1_count = bytes.u16(at + 12), class2_count = bytes.u16(at + 14);
    if (!class1_at || !class2_at || !class1_count || !class2_count) return;
    std::map<uint16_t, uint16_t> first_classes = class_definition(bytes, at + *class1_at);
    std::map<uint16_t, uint16_t> second_classes = class_definition(bytes, at + *class2_at);
    // The set sorts the glyphs and drops repeats, so equal classes in different subtables give
    // equal lists, which is how the Reader recognises a group it has already made.
    std::set<uint16_t> in_coverage(covered.begin(), covered.end());
    std::map<uint16_t, std::vector<uint16_t>> firsts, seconds;
    // Covered glyphs that the first class definition leaves out are first class 0.
    for (uint16_t glyph : in_coverage) {
      auto found = first_classes.find(glyph);
      firsts[found == first_classes.end() ? 0 : found->second].push_back(glyph);
    }
    // Second class 0 is absent from the map, so values against "all other glyphs" are not
    // imported; a UFO group would have to list them.
    for (auto [glyph, number] : second_classes) {
      // Classes past the count have no values; left in, they would be passed over for every
      // first class.
      if (number < *class2_count) seconds[number].push_back(glyph);
    }
    size_t record = first.size + second.size;
    for (const auto& [number1, glyphs1] : firsts) {
      auto group1 = reader.group(glyphs1, true);
      if (!group1 || number1 >= *class1_count) continue;
      for (const auto& [number2, glyphs2] : seconds) {
        // The values form a grid, one row per first class. With 3 second classes and 2-byte
        // records, first class 1 and second class 2 lie at 16 + (1 * 3 + 2) * 2 = 26. The cast
        // keeps the product of two 16-bit counts from overflowing int.
        size_t value_at = at + 16 + (size_t(number1) * *class2_count + number2) * record;
        auto value = bytes.u16(value_at + first.advance_at);
        if (!value) return;
        // Skipped before the second group is requested, so a class with nothing but zeros creates
        // no group on that side.
        if (*value == 0) continue;
        auto group2 = reader.group(glyphs2, false);
        if (group2) reader.class_pair(*group1, *group2, static_cast<int16_t>(*value));
      }
    }
  }
}

// The subtables of every lookup of the "kern" feature, in lookup order.
void gpos_kerning(const Bytes& bytes, Reader& reader) {
  auto features_at = bytes.u16(6), lookups_at = bytes.u16(8);
  if (!features_at || !lookups_at) return;
  // Several "kern" features, one per script or language for instance, may name the same lookup.
  // The set visits it once and puts the indices in ascending order.
  std::set<uint16_t> lookups;
  auto feature_count = bytes.u16(*features_at);
  for (size_t i = 0; feature_count && i < *feature_count; ++i) {
    size_t record = *features_at + 2 + 6 * i;
    if (bytes.tag(record) != "kern") continue;
    auto feature = bytes.u16(record + 4);
    if (!feature) return;
    size_t feature_at = *features_at + *feature;
    auto count = bytes.u16(feature_at + 2);
    for (size_t j = 0; count && j < *count; ++j) {
      if (auto index = bytes.u16(feature_at + 4 + 2 * j)) lookups.insert(*index);
    }
  }
  for (uint16_t index : lookups) {
    auto lookup = bytes.u16(*lookups_at + 2 + 2 * index);
    if (!lookup) return;
    size_t lookup_at = *lookups_at + *lookup;
    auto type = bytes.u16(lookup_at), count = bytes.u16(lookup_at + 4);
    for (size_t i = 0; type && count && i < *count; ++i) {
      auto subtable = bytes.u16(lookup_at + 6 + 2 * i);
      if (!subtable) return;
      size_t subtable_at = lookup_at + *subtable;
      // An extension subtable wraps another one and reaches it by a 32-bit offset, counted from
      // the wrapper itself and not from the lookup.
      if (*type == kExtension) {
        auto real_type = bytes.u16(subtable_at + 2);
        auto offset = bytes.u32(subtable_at + 4);
        if (real_type != kPairPosition || !offset) continue;
        pair_subtable(bytes, subtable_at + *offset, reader);
      } else if (*type == kPairPosition) {
        pair_subtable(bytes, subtable_at, reader);
      }
    }
  }
}

// The legacy kern table's first horizontal format 0 subtable (the Windows layout).
void kern_table(const Bytes& bytes, Reader& reader) {
  auto version = bytes.u16(0), count = bytes.u16(2);
  if (version != 0 || !count) return;
  size_t at = 4;
  for (size_t i = 0; i < *count; ++i) {
    auto length = bytes.u16(at + 2), coverage_bits = bytes.u16(at + 4);
    if (!length || !coverage_bits) return;
    // Bit 0 means horizontal, bit 2 cross-stream, and the high byte is the format. 0x0001 is
    // accepted, 0x0005 is not.
    bool horizontal_format0 =
        (*coverage_bits & 0x1) && (*coverage_bits >> 8) == 0 && !(*coverage_bits & 0x4);
    if (horizontal_format0) {
      auto pairs = bytes.u16(at + 6);
      for (size_t j = 0; pairs && j < *pairs; ++j) {
        // The pairs start after a 6-byte subtable header and 8 bytes holding the pair count and
        // search fields.
        size_t pair_at = at + 14 + 6 * j;
        auto left = bytes.u16(pair_at), right = bytes.u16(pair_at + 2),
             value = bytes.u16(pair_at + 4);
        if (!left || !right || !value) return;
        reader.glyph_pair(*left, *right, static_cast<int16_t>(*value));
      }
      return;
    }
    at += *length;
  }
}

}  // namespace

void read(std::string_view gpos, std::string_view kern, const std::vector<std::string>& names,
          font_model::Font& font) {
  Reader reader(names, font);
  if (!gpos.empty()) gpos_kerning(Bytes{gpos}, reader);
  // Falls back only when no pair is present: mixing both tables could bring in legacy values that
  // GPOS replaces.
  if (font.kerning.empty() && !kern.empty()) kern_table(Bytes{kern}, reader);
  // Zero pairs only matter as exceptions to a group's value.
  if (!font.groups.empty()) return;
  for (auto& [first, row] : font.kerning) {
    std::erase_if(row, [](const auto& pair) { return pair.second == 0; });
  }
  // Rows emptied by the step above go too, so no first glyph is left without pairs.
  std::erase_if(font.kerning, [](const auto& row) { return row.second.empty(); });
}

}  // namespace kavlo_local::font_kerning

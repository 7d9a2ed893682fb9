/*
 * Turns a font's kerning into GPOS pair lookups. Pairs naming a glyph on at least one side are
 * expanded to glyph pairs, while group against group stays a class pair; both kinds are then
 * divided by whether marks take part, giving up to two lookups. Within a lookup the glyph pairs
 * come before the class pairs, because a layout engine stops at the first subtable that positions
 * a pair, and that is how an exception overrides its group. Both encoders open a new subtable when
 * the current one would outgrow the shared budget.
 */
#include "font_build/gpos_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::gpos_writer {

namespace {

using font_bytes::i16;
using font_bytes::u16;

// Group names with these prefixes hold the first and second glyphs of kerning pairs; groups with
// neither prefix are ignored.
constexpr std::string_view kFirstPrefix = "public.kern1.";
constexpr std::string_view kSecondPrefix = "public.kern2.";
// Values hold only a horizontal advance for the first glyph, so each takes one 16-bit number and
// the second value format is written as 0.
constexpr uint16_t kXAdvance = 0x0004;
// Subtables stay well inside the 16-bit offsets they hold.
constexpr size_t kSubtableBudget = 48000;

int16_t value_of(double value) {
  return static_cast<int16_t>(std::clamp<double>(std::lround(value), -32768, 32767));
}

// A kerning side's groups: each glyph's group (the first by name where a glyph is in several)
// and each group's glyphs.
struct Side {
  std::map<uint16_t, std::string> group_of;
  std::map<std::string, std::vector<uint16_t>> members;
};

Side side(const font_model::Font& font, std::string_view prefix,
          const std::map<std::string, uint16_t>& ids) {
  Side out;
  for (const auto& [name, glyphs] : font.groups) {
    if (name.rfind(prefix, 0) != 0) continue;
    for (const auto& glyph : glyphs) {
      auto id = ids.find(glyph);
      // Skips names without a glyph id and glyphs already claimed by an earlier group. Groups on
      // one side therefore never overlap, and a group left with no glyphs gets no entry in
      // `members`.
      if (id == ids.end() || !out.group_of.emplace(id->second, name).second) continue;
      out.members[name].push_back(id->second);
    }
  }
  return out;
}

// Glyph pairs (format 1), split so each subtable's offsets fit.
std::vector<std::string> glyph_pair_subtables(const Pairs& pairs) {
  std::vector<std::string> subtables;
  auto first = pairs.begin();
  while (first != pairs.end()) {
    std::vector<uint16_t> covered;
    std::vector<std::string> sets;
    // The fixed header is 10 bytes. Each first glyph then adds its pair set, 2 bytes plus 4 per
    // pair, and 4 more for its set offset and coverage entry: three pairs cost 14 + 4 = 18.
    size_t size = 10;
    for (; first != pairs.end(); ++first) {
      size_t set_size = 2 + 4 * first->second.size();
      // A first glyph's set is never divided. The emptiness test lets an oversized set in alone;
      // without it the outer loop would never advance.
      if (!sets.empty() && size + set_size + 4 > kSubtableBudget) break;
      std::string set;
      u16(set, first->second.size());
      for (auto [second, value] : first->second) {
        u16(set, second);
        i16(set, value);
      }
      covered.push_back(first->first);
      sets.push_back(std::move(set));
      size += set_size + 4;
    }
    std::string head, body;
    // Offsets count from the start of the subtable, so they begin after the header and the list of
    // set offsets: with 3 sets the coverage starts at 16.
    size_t offset = 10 + 2 * sets.size();
    u16(head, 1);
    u16(head, offset);  // coverage first, then the pair sets
    body = layout_table::coverage(covered);
    u16(head, kXAdvance);
    u16(head, 0);
    u16(head, sets.size());
    for (const auto& set : sets) {
      // Taken before the set is appended, so it points at the set's first byte. Sets must follow
      // the order of `covered`, since a glyph's coverage index selects its set.
      u16(head, offset + body.size());
      body += set;
    }
    subtables.push_back(head + body);
  }
  return subtables;
}

// One side of a class pair subtable: its classes by their glyphs, numbered from 1.
struct Classes {
  // Keyed by the exact glyph list, so lists must arrive sorted and without duplicates for equal
  // classes to be recognised.
  std::map<std::vector<uint16_t>, uint16_t> number_of;
  std::map<uint16_t, uint16_t> class_of;

  // The class's number: its own, or the next one when none of its glyphs is in another class;
  // 0 when one is.
  uint16_t number_for(const std::vector<uint16_t>& glyphs) const {
    // A class definition gives each glyph one class, so a list that partly overlaps a known class
    // cannot join. With {5, 6} as class 1, {5, 6} returns 1, {7} returns 2 and {6, 7} returns 0.
    if (auto found = number_of.find(glyphs); found != number_of.end()) return found->second;
    for (uint16_t glyph : glyphs) {
      if (class_of.count(glyph)) return 0;
    }
    return static_cast<uint16_t>(number_of.size() + 1);
  }

  void add(const std::vector<uint16_t>& glyphs, uint16_t number) {
    if (!number_of.emplace(glyphs, number).second) return;
    for (uint16_t glyph : glyphs) class_of.emplace(glyph, number);
  }
};

// Class pairs (format 2) that share their class definitions.
struct ClassSubtable {
  Classes firsts, seconds;
  std::map<std::pair<uint16_t, uint16_t>, int16_t> values;

  static size_t size(size_t first_classes, size_t first_glyphs, size_t second_classes,
                     size_t second_glyphs) {
    // The matrix has an extra row and column for class 0, the glyphs without a class: 2 first and
    // 3 second classes take 2 * 3 * 4 = 24 bytes. First glyphs weigh more because they appear in
    // the coverage as well as in a class definition.
    return 24 + 2 * (first_classes + 1) * (second_classes + 1) + 8 * first_glyphs +
           6 * second_glyphs;
  }

  // Whether the pair joins this subtable: its classes fit beside the others, and the
  // subtable stays within its budget.
  bool add(const std::vector<uint16_t>& first, const std::vector<uint16_t>& second, int16_t value) {
    uint16_t a = firsts.number_for(first), b = seconds.number_for(second);
    if (!a || !b) return false;
    // Known classes are numbered 1 to the map's size, so a larger number means a new class.
    bool new_first = a > firsts.number_of.size(), new_second = b > seconds.number_of.size();
    size_t grown = size(firsts.number_of.size() + new_first,
                        firsts.class_of.size() + (new_first ? first.size() : 0),
                        seconds.number_of.size() + new_second,
                        seconds.class_of.size() + (new_second ? second.size() : 0));
    // Nothing has been changed up to here, so a refused pair leaves the subtable as it was. An
    // empty subtable takes its first pair whatever the size.
    if (!values.empty() && grown > kSubtableBudget) return false;
    firsts.add(first, a);
    seconds.add(second, b);
    values.emplace(std::pair{a, b}, value);  // the first value stays
    return true;
  }

  std::string bytes() const {
    size_t columns = seconds.number_of.size() + 1, rows = firsts.number_of.size() + 1;
    // Rows are first classes and columns second classes. Combinations without a value, and all of
    // class 0, stay zero. With 4 columns, classes (2, 3) land at index 11.
    std::vector<int16_t> matrix(rows * columns, 0);
    for (auto [classes, value] : values) matrix[classes.first * columns + classes.second] = value;
    std::string records;
    for (int16_t value : matrix) i16(records, value);
    std::vector<uint16_t> covered;
    // The map is ordered by glyph id, so the coverage list comes out ascending.
    for (auto [glyph, number] : firsts.class_of) covered.push_back(glyph);
    std::string cover = layout_table::coverage(covered);
    std::string class1 = layout_table::class_definition(firsts.class_of);
    std::string class2 = layout_table::class_definition(seconds.class_of);
    size_t header = 16;
    std::string out;
    u16(out, 2);
    u16(out, header + records.size());
    u16(out, kXAdvance);
    u16(out, 0);
    // The class definitions follow the records and the coverage, so these offsets must match the
    // order in which the parts are joined below.
    u16(out, header + records.size() + cover.size());
    u16(out, header + records.size() + cover.size() + class1.size());
    u16(out, rows);
    u16(out, columns);
    return out + records + cover + class1 + class2;
  }
};

std::vector<uint16_t> sorted(std::vector<uint16_t> glyphs) {
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  return glyphs;
}

std::vector<std::string> class_pair_subtables(const std::vector<ClassPair>& pairs) {
  std::vector<std::string> subtables;
  ClassSubtable current;
  for (const auto& pair : pairs) {
    std::vector<uint16_t> first = sorted(pair.first), second = sorted(pair.second);
    if (current.add(first, second, pair.value)) continue;
    subtables.push_back(current.bytes());
    current = {};
    // This cannot be refused: a fresh subtable has no classes to clash with and no values to count
    // against the budget.
    current.add(first, second, pair.value);
  }
  if (!current.values.empty()) subtables.push_back(current.bytes());
  return subtables;
}
}  // namespace

std::vector<std::string> pair_subtables(const Pairs& glyph_pairs,
                                        const std::vector<ClassPair>& class_pairs) {
  std::vector<std::string> subtables = glyph_pair_subtables(glyph_pairs);
  for (auto& subtable : class_pair_subtables(class_pairs)) subtables.push_back(std::move(subtable));
  return subtables;
}

std::vector<layout_table::Lookup> kerning(const font_model::Font& font,
                                          const std::map<std::string, uint16_t>& glyph_ids,
                                          const std::set<uint16_t>& marks) {
  Side firsts = side(font, kFirstPrefix, glyph_ids);
  Side seconds = side(font, kSecondPrefix, glyph_ids);
  auto glyph = [&](const std::string& name) -> std::optional<uint16_t> {
    auto id = glyph_ids.find(name);
    if (id == glyph_ids.end()) return std::nullopt;
    return id->second;
  };
  auto value = [&](const std::string& first, const std::string& second) -> std::optional<double> {
    auto row = font.kerning.find(first);
    if (row == font.kerning.end()) return std::nullopt;
    auto found = row->second.find(second);
    if (found == row->second.end()) return std::nullopt;
    return found->second;
  };

  // Every pair with a glyph on one side, spelled out glyph by glyph, then resolved in the
  // standard order so exceptions win over the groups they belong to.
  std::set<std::pair<uint16_t, uint16_t>> candidates;
  std::map<std::string, std::map<std::string, int16_t>> class_pairs;
  for (const auto& [first, row] : font.kerning) {
    bool first_group = firsts.members.count(first) > 0;
    // A group without usable glyphs is not in `members`, so its name is tried as a glyph name and,
    // finding none, yields no pairs.
    std::vector<uint16_t> left = first_group ? firsts.members.at(first) : std::vector<uint16_t>{};
    if (!first_group) {
      if (auto id = glyph(first)) left.push_back(*id);
    }
    for (const auto& [second, amount] : row) {
      bool second_group = seconds.members.count(second) > 0;
      if (first_group && second_group) {
        class_pairs[first][second] = value_of(amount);
        continue;
      }
      std::vector<uint16_t> right =
          second_group ? seconds.members.at(second) : std::vector<uint16_t>{};
      if (!second_group) {
        if (auto id = glyph(second)) right.push_back(*id);
      }
      // The set merges duplicates, since several kerning entries can reach the same glyph pair. No
      // amount is kept, because the entry that produced a pair need not be the one that wins.
      for (uint16_t a : left) {
        for (uint16_t b : right) candidates.insert({a, b});
      }
    }
  }
  std::map<uint16_t, std::string> names;
  for (const auto& [name, id] : glyph_ids) names.emplace(id, name);
  Pairs glyph_pairs;
  for (auto [a, b] : candidates) {
    auto first_group = firsts.group_of.find(a);
    auto second_group = seconds.group_of.find(b);
    // Tries glyph with glyph, then glyph with group, then group with glyph. Say first glyphs 10
    // and 11 share a group, as do second glyphs 20 and 21. If 10 against the group is -5 and the
    // group against 20 is -30, then (10, 20) and (10, 21) get -5 and (11, 20) gets -30.
    std::optional<double> found = value(names[a], names[b]);
    if (!found && second_group != seconds.group_of.end())
      found = value(names[a], second_group->second);
    if (!found && first_group != firsts.group_of.end())
      found = value(first_group->second, names[b]);
    if (found) glyph_pairs[a][b] = value_of(*found);
  }
  // Zero class pairs change nothing; zero glyph pairs may be exceptions that must stay.
  for (auto& [first, row] : class_pairs) {
    std::erase_if(row, [](const auto& pair) { return pair.second == 0; });
  }
  // Rows emptied by the previous step must go as well, or the check below would not see that
  // nothing is left.
  std::erase_if(class_pairs, [](const auto& pair) { return pair.second.empty(); });
  if (glyph_pairs.empty() && class_pairs.empty()) return {};

  // Pairs of glyphs that are not marks kern across the marks between them; pairs with a mark
  // on either side go to a lookup of their own that sees marks.
  auto is_mark = [&](uint16_t glyph) { return marks.count(glyph) > 0; };
  Pairs plain, marked;
  for (const auto& [a, row] : glyph_pairs) {
    for (auto [b, amount] : row) (is_mark(a) || is_mark(b) ? marked : plain)[a][b] = amount;
  }
  std::vector<ClassPair> plain_classes, marked_classes;
  auto split = [&](const std::vector<uint16_t>& glyphs) {
    std::pair<std::vector<uint16_t>, std::vector<uint16_t>> parts;  // not marks, marks
    for (uint16_t glyph : glyphs) (is_mark(glyph) ? parts.second : parts.first).push_back(glyph);
    return parts;
  };
  for (const auto& [first, row] : class_pairs) {
    auto [left, left_marks] = split(firsts.members.at(first));
    for (const auto& [second, amount] : row) {
      auto [right, right_marks] = split(seconds.members.at(second));
      // The three cases divide the group pair without overlap. With 2 plain glyphs and 1 mark on
      // the left, 3 and 1 on the right, they cover 6 + 4 + 2 = 12 pairs, which is 3 * 4.
      if (!left.empty() && !right.empty()) plain_classes.push_back({left, right, amount});
      if (!left_marks.empty())
        marked_classes.push_back({left_marks, seconds.members.at(second), amount});
      if (!left.empty() && !right_marks.empty())
        marked_classes.push_back({left, right_marks, amount});
    }
  }
  std::vector<layout_table::Lookup> out;
  // With no marks in the font there is nothing to skip, so the flag is left out.
  uint16_t flags = marks.empty() ? 0 : layout_table::kIgnoreMarks;
  if (!plain.empty() || !plain_classes.empty())
    out.push_back({kPairPosition, flags, pair_subtables(plain, plain_classes)});
  // Flags of 0 keep marks visible; a lookup that ignored them could never match these pairs.
  if (!marked.empty() || !marked_classes.empty())
    out.push_back({kPairPosition, 0, pair_subtables(marked, marked_classes)});
  return out;
}

}  // namespace kavlo_local::gpos_writer

#include "font_build/gpos_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "font_build/font_bytes.hpp"

namespace gpos_writer {

namespace {

using font_bytes::i16;
using font_bytes::u16;
using font_bytes::u32;

constexpr std::string_view kFirstPrefix = "public.kern1.";
constexpr std::string_view kSecondPrefix = "public.kern2.";
constexpr uint16_t kPairPosition = 2, kExtension = 9;
constexpr uint16_t kXAdvance = 0x0004;
// Subtables stay well inside the 16-bit offsets they hold.
constexpr size_t kSubtableBudget = 48000;

using Pairs = std::map<uint16_t, std::map<uint16_t, int16_t>>;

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
      if (id == ids.end() || !out.group_of.emplace(id->second, name).second) continue;
      out.members[name].push_back(id->second);
    }
  }
  return out;
}

std::string coverage(const std::vector<uint16_t>& glyphs) {
  std::string out;
  u16(out, 1);
  u16(out, glyphs.size());
  for (uint16_t glyph : glyphs) u16(out, glyph);
  return out;
}

// Glyph classes as ranges of consecutive glyphs of one class; glyphs left out are class 0.
std::string class_definition(const std::map<uint16_t, uint16_t>& classes) {
  std::vector<std::array<uint16_t, 3>> ranges;
  for (auto [glyph, number] : classes) {
    if (!ranges.empty() && ranges.back()[1] + 1 == glyph && ranges.back()[2] == number) {
      ranges.back()[1] = glyph;
    } else {
      ranges.push_back({glyph, glyph, number});
    }
  }
  std::string out;
  u16(out, 2);
  u16(out, ranges.size());
  for (const auto& range : ranges) {
    for (uint16_t field : range) u16(out, field);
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
    size_t size = 10;
    for (; first != pairs.end(); ++first) {
      size_t set_size = 2 + 4 * first->second.size();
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
    size_t offset = 10 + 2 * sets.size();
    u16(head, 1);
    u16(head, offset);  // coverage first, then the pair sets
    body = coverage(covered);
    u16(head, kXAdvance);
    u16(head, 0);
    u16(head, sets.size());
    for (const auto& set : sets) {
      u16(head, offset + body.size());
      body += set;
    }
    subtables.push_back(head + body);
  }
  return subtables;
}

// Class pairs (format 2): first classes split across subtables so each matrix fits.
std::vector<std::string> class_pair_subtables(
    const std::map<std::string, std::map<std::string, int16_t>>& pairs, const Side& firsts,
    const Side& seconds) {
  std::map<std::string, uint16_t> second_class;
  std::map<uint16_t, uint16_t> second_classes;
  for (const auto& [first, row] : pairs) {
    for (const auto& [second, value] : row) {
      if (second_class.count(second)) continue;
      uint16_t number = static_cast<uint16_t>(second_class.size() + 1);
      second_class[second] = number;
      for (uint16_t glyph : seconds.members.at(second)) second_classes[glyph] = number;
    }
  }
  std::string class2 = class_definition(second_classes);
  size_t row_size = 2 * (second_class.size() + 1);

  std::vector<std::string> subtables;
  auto first = pairs.begin();
  while (first != pairs.end()) {
    std::map<uint16_t, uint16_t> first_classes;
    std::vector<std::string> rows = {std::string(row_size, '\0')};  // class 0: nothing
    for (; first != pairs.end(); ++first) {
      // A row, and for each glyph of the class a coverage entry and at most a class range.
      size_t members = first_classes.size() + firsts.members.at(first->first).size();
      if (rows.size() > 1 &&
          (rows.size() + 1) * row_size + 8 * members + class2.size() > kSubtableBudget) {
        break;
      }
      std::vector<int16_t> values(second_class.size() + 1, 0);
      for (const auto& [second, value] : first->second) values[second_class[second]] = value;
      std::string row;
      for (int16_t value : values) i16(row, value);
      for (uint16_t glyph : firsts.members.at(first->first))
        first_classes[glyph] = static_cast<uint16_t>(rows.size());
      rows.push_back(std::move(row));
    }
    std::vector<uint16_t> covered;
    for (auto [glyph, number] : first_classes) covered.push_back(glyph);
    std::string matrix;
    for (const auto& row : rows) matrix += row;
    std::string class1 = class_definition(first_classes);
    std::string cover = coverage(covered);
    size_t header = 16;
    std::string out;
    u16(out, 2);
    u16(out, header + matrix.size());
    u16(out, kXAdvance);
    u16(out, 0);
    u16(out, header + matrix.size() + cover.size());
    u16(out, header + matrix.size() + cover.size() + class1.size());
    u16(out, rows.size());
    u16(out, second_class.size() + 1);
    subtables.push_back(out + matrix + cover + class1 + class2);
  }
  return subtables;
}

// The table: every script's default language takes the one "kern" feature, whose lookup
// reaches its subtables through extension subtables, so their size is not bound by 16 bits.
std::string table(const std::vector<std::string>& subtables) {
  std::string scripts;  // DFLT, default language only
  u16(scripts, 1);
  font_bytes::tag(scripts, "DFLT");
  u16(scripts, 8);
  u16(scripts, 4);  // Script: the default language system right after
  u16(scripts, 0);
  u16(scripts, 0);  // LangSys: no lookup order
  u16(scripts, 0xFFFF);
  u16(scripts, 1);
  u16(scripts, 0);

  std::string features;
  u16(features, 1);
  font_bytes::tag(features, "kern");
  u16(features, 8);
  u16(features, 0);
  u16(features, 1);
  u16(features, 0);

  std::string lookups;
  u16(lookups, 1);
  u16(lookups, 4);
  size_t lookup_size = 6 + 2 * subtables.size();
  u16(lookups, kExtension);
  u16(lookups, 0);
  u16(lookups, subtables.size());
  for (size_t i = 0; i < subtables.size(); ++i) u16(lookups, lookup_size + 8 * i);
  size_t data = 4 + lookup_size + 8 * subtables.size();
  for (size_t i = 0; i < subtables.size(); ++i) {
    u16(lookups, 1);
    u16(lookups, kPairPosition);
    u32(lookups, data - (4 + lookup_size + 8 * i));
    data += subtables[i].size();
  }
  for (const auto& subtable : subtables) lookups += subtable;

  std::string out;
  u16(out, 1);
  u16(out, 0);
  u16(out, 10);
  u16(out, 10 + scripts.size());
  u16(out, 10 + scripts.size() + features.size());
  return out + scripts + features + lookups;
}

}  // namespace

std::optional<std::string> kerning(const font_model::Font& font,
                                   const std::map<std::string, uint16_t>& glyph_ids) {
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
  std::erase_if(class_pairs, [](const auto& pair) { return pair.second.empty(); });
  if (glyph_pairs.empty() && class_pairs.empty()) return std::nullopt;

  std::vector<std::string> subtables = glyph_pair_subtables(glyph_pairs);
  for (auto& subtable : class_pair_subtables(class_pairs, firsts, seconds))
    subtables.push_back(std::move(subtable));
  return table(subtables);
}

}  // namespace gpos_writer

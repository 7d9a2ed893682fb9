/*
 * Packs substitution maps into byte strings, one per subtable, and starts another subtable when a
 * limit is reached. Ligatures are grouped by first glyph, each group becomes one set, and sets are
 * gathered until the budget is spent. Both kinds rely on the sorted order of their input maps,
 * because the n-th glyph of a coverage table belongs to the n-th replacement or set.
 */
#include "font_build/gsub_writer.hpp"

#include <algorithm>

#include "font_build/font_bytes.hpp"
#include "font_build/layout_table.hpp"

namespace kavlo_local::gsub_writer {

namespace {

using font_bytes::u16;

// Subtables stay well inside the 16-bit offsets they hold.
constexpr size_t kSubtableBudget = 48000;
constexpr size_t kSinglesPerSubtable = 10000;

std::string ligature_set(std::vector<std::pair<std::vector<uint16_t>, uint16_t>> ligatures) {
  std::stable_sort(ligatures.begin(), ligatures.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string head, body;
  u16(head, ligatures.size());
  for (const auto& [components, ligature] : ligatures) {
    // Offsets count from the start of the set, past the count and all the offsets: with two
    // ligatures the first is 2 + 4 = 6.
    u16(head, 2 + 2 * ligatures.size() + body.size());
    u16(body, ligature);
    u16(body, components.size());
    // The first component is left out because the coverage table already matched it, though the
    // count above includes it.
    for (size_t i = 1; i < components.size(); ++i) u16(body, components[i]);
  }
  return head + body;
}

std::string ligature_subtable(const std::vector<uint16_t>& firsts,
                              const std::vector<std::string>& sets) {
  std::string cover = layout_table::coverage(firsts);
  size_t header = 6 + 2 * sets.size();
  std::string out;
  u16(out, 1);
  u16(out, header);
  u16(out, sets.size());
  size_t offset = header + cover.size();
  for (const auto& set : sets) {
    u16(out, offset);
    offset += set.size();
  }
  out += cover;
  for (const auto& set : sets) out += set;
  return out;
}

}  // namespace

std::vector<std::string> single_subtables(const std::map<uint16_t, uint16_t>& substitutions) {
  std::vector<std::string> subtables;
  auto next = substitutions.begin();
  while (next != substitutions.end()) {
    std::vector<uint16_t> covered, replacements;
    for (; next != substitutions.end() && covered.size() < kSinglesPerSubtable; ++next) {
      covered.push_back(next->first);
      replacements.push_back(next->second);
    }
    std::string out;
    u16(out, 2);
    // The coverage table follows the replacements: three of them put it at 6 + 6 = 12.
    u16(out, 6 + 2 * replacements.size());
    u16(out, replacements.size());
    for (uint16_t glyph : replacements) u16(out, glyph);
    subtables.push_back(out + layout_table::coverage(covered));
  }
  return subtables;
}

std::vector<std::string> ligature_subtables(
    const std::map<std::vector<uint16_t>, uint16_t>& ligatures) {
  std::map<uint16_t, std::vector<std::pair<std::vector<uint16_t>, uint16_t>>> by_first;
  // Every sequence needs at least one glyph, since front() is read unchecked.
  for (const auto& [components, ligature] : ligatures)
    by_first[components.front()].emplace_back(components, ligature);
  std::vector<std::string> subtables;
  std::vector<uint16_t> firsts;
  std::vector<std::string> sets;
  size_t size = 6;
  for (const auto& [first, entries] : by_first) {
    std::string set = ligature_set(entries);
    // The 4 bytes are the set's offset and its glyph in the coverage table. A set over the budget
    // by itself still gets a subtable.
    if (!sets.empty() && size + set.size() + 4 > kSubtableBudget) {
      subtables.push_back(ligature_subtable(firsts, sets));
      firsts.clear();
      sets.clear();
      size = 6;
    }
    size += set.size() + 4;
    firsts.push_back(first);
    sets.push_back(std::move(set));
  }
  if (!sets.empty()) subtables.push_back(ligature_subtable(firsts, sets));
  return subtables;
}

}  // namespace kavlo_local::gsub_writer

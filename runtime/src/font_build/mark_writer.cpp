/*
 * Turns the anchors of a font's glyphs into GPOS attachment lookups and a matching GDEF table.
 * build makes two passes: the first collects the marks and with them the anchor classes, the
 * second finds the glyphs that offer those anchors, since a base can come before its mark in glyph
 * order. The lists of each class then go through attachment_subtables, which packs coverage tables
 * and anchor arrays into bytes. Glyph order must hold throughout, because a glyph's place in its
 * coverage table selects its record in the array.
 */
#include "font_build/mark_writer.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::mark_writer {

namespace {

using font_bytes::i16;
using font_bytes::u16;
using font_bytes::u32;

constexpr uint16_t kMarkToBase = 4, kMarkToMark = 6;
constexpr uint16_t kBaseClass = 1, kMarkClass = 3;
// Subtables stay well inside the 16-bit offsets they hold.
constexpr size_t kSubtableBudget = 48000;

// Rounds halves upward, so 2.5 gives 3 and -2.5 gives -2, and clamps before the cast because
// int16_t cannot hold a larger value.
int16_t coordinate(double value) {
  return static_cast<int16_t>(std::clamp<double>(std::floor(value + 0.5), -32768, 32767));
}

struct Anchored {
  uint16_t glyph;
  int16_t x, y;
};

// One anchor class: its marks (through "_name"), the glyphs they attach to and the marks
// that carry them (through "name"), each in glyph order.
struct AnchorClass {
  std::vector<Anchored> marks, bases, mark_bases;
};

std::string anchor_table(const Anchored& anchor) {
  std::string out;
  u16(out, 1);
  i16(out, anchor.x);
  i16(out, anchor.y);
  return out;
}

std::vector<uint16_t> glyphs_of(const std::vector<Anchored>& anchored) {
  std::vector<uint16_t> out;
  for (const auto& entry : anchored) out.push_back(entry.glyph);
  return out;
}

// A mark array or a base array of one class: each record's anchor offset counts from the array.
std::string anchor_array(const std::vector<Anchored>& anchored, bool with_class) {
  // A mark record holds a class and an offset, a base record just an offset, as there is one
  // class. With two marks the records end at 2 + 4 * 2 = 10, so the first anchor is at 10 and, an
  // anchor being 6 bytes, the second at 16.
  size_t record = with_class ? 4 : 2;
  std::string head, body;
  u16(head, anchored.size());
  for (const auto& entry : anchored) {
    if (with_class) u16(head, 0);
    u16(head, 2 + record * anchored.size() + body.size());
    body += anchor_table(entry);
  }
  return head + body;
}

// Mark-to-base and mark-to-mark subtables share their layout: the marks that attach, the
// glyphs they attach to, one class. The bases are split so each subtable's offsets fit.
std::vector<std::string> attachment_subtables(const std::vector<Anchored>& marks,
                                              const std::vector<Anchored>& bases) {
  std::string mark_cover = layout_table::coverage(glyphs_of(marks));
  std::string mark_array = anchor_array(marks, true);
  // A base costs 2 bytes of offset and 6 of anchor, which leaves 2 for its place in the coverage
  // table. The marks are repeated whole in each subtable, so their size comes off the budget
  // first.
  size_t per_base = 10;
  size_t room = kSubtableBudget > mark_array.size() + mark_cover.size()
                    ? (kSubtableBudget - mark_array.size() - mark_cover.size()) / per_base
                    : 1;
  std::vector<std::string> subtables;
  for (size_t start = 0; start < bases.size(); start += room) {
    std::vector<Anchored> part(bases.begin() + start,
                               bases.begin() + std::min(bases.size(), start + room));
    std::string base_cover = layout_table::coverage(glyphs_of(part));
    std::string base_array = anchor_array(part, false);
    size_t header = 12;
    std::string out;
    u16(out, 1);
    u16(out, header);
    u16(out, header + mark_cover.size());
    u16(out, 1);
    u16(out, header + mark_cover.size() + base_cover.size());
    u16(out, header + mark_cover.size() + base_cover.size() + mark_array.size());
    subtables.push_back(out + mark_cover + base_cover + mark_array + base_array);
  }
  return subtables;
}

std::string gdef(const std::map<uint16_t, uint16_t>& classes,
                 const std::vector<std::vector<uint16_t>>& mark_sets) {
  std::string class_def = layout_table::class_definition(classes);
  // The offset to the mark sets exists from GDEF version 1.2 on and lengthens the header from 12
  // to 14 bytes, so version and header size have to change together.
  size_t header = mark_sets.empty() ? 12 : 14;
  std::string out;
  u16(out, 1);
  u16(out, mark_sets.empty() ? 0 : 2);
  u16(out, header);
  u16(out, 0);  // no attachment points
  u16(out, 0);  // no ligature carets
  u16(out, 0);  // no mark attachment classes
  if (!mark_sets.empty()) u16(out, header + class_def.size());
  out += class_def;
  if (mark_sets.empty()) return out;
  std::string sets_head, sets_body;
  u16(sets_head, 1);
  u16(sets_head, mark_sets.size());
  for (const auto& set : mark_sets) {
    u32(sets_head, 4 + 4 * mark_sets.size() + sets_body.size());
    sets_body += layout_table::coverage(set);
  }
  return out + sets_head + sets_body;
}

}  // namespace

Marks build(const std::vector<font_model::Glyph>& glyphs) {
  std::map<std::string, AnchorClass> classes;
  std::set<uint16_t> marks;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    std::set<std::string> seen;
    for (const auto& anchor : glyphs[i].anchors) {
      if (!anchor.name || anchor.name->size() < 2 || (*anchor.name)[0] != '_') continue;
      // A glyph's first anchor of a name wins; a repeat would put the glyph into one class twice,
      // and its coverage table must not hold repeats.
      if (!seen.insert(*anchor.name).second) continue;
      classes[anchor.name->substr(1)].marks.push_back(
          {static_cast<uint16_t>(i), coordinate(anchor.x), coordinate(anchor.y)});
      marks.insert(static_cast<uint16_t>(i));
    }
  }
  if (marks.empty()) return {};
  std::map<uint16_t, uint16_t> glyph_classes;
  for (uint16_t mark : marks) glyph_classes[mark] = kMarkClass;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    auto glyph = static_cast<uint16_t>(i);
    bool mark = marks.count(glyph) > 0;
    std::set<std::string> seen;
    for (const auto& anchor : glyphs[i].anchors) {
      if (!anchor.name || !seen.insert(*anchor.name).second) continue;
      auto found = classes.find(*anchor.name);
      if (found == classes.end()) continue;
      Anchored entry{glyph, coordinate(anchor.x), coordinate(anchor.y)};
      (mark ? found->second.mark_bases : found->second.bases).push_back(entry);
      if (!mark) glyph_classes[glyph] = kBaseClass;
    }
  }

  Marks out;
  layout_table::Lookup to_base{kMarkToBase, 0, {}};
  std::vector<std::vector<uint16_t>> mark_sets;
  for (const auto& [name, anchor_class] : classes) {
    for (auto& subtable : attachment_subtables(anchor_class.marks, anchor_class.bases))
      to_base.subtables.push_back(std::move(subtable));
    if (anchor_class.mark_bases.empty()) continue;
    // The set's index is taken before the set is appended below, so it is the place the set is
    // about to get. Both steps are skipped for a class without mark_bases, which keeps indices and
    // sets in step.
    layout_table::Lookup to_mark{kMarkToMark, layout_table::kUseMarkFilteringSet,
                                 attachment_subtables(anchor_class.marks, anchor_class.mark_bases),
                                 static_cast<uint16_t>(mark_sets.size())};
    out.mark_to_mark.push_back(std::move(to_mark));
    std::vector<uint16_t> set = glyphs_of(anchor_class.marks);
    for (uint16_t glyph : glyphs_of(anchor_class.mark_bases)) set.push_back(glyph);
    // A mark that has both "_top" and "top" comes from both lists, so the set is sorted and freed
    // of repeats to meet what coverage requires.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    mark_sets.push_back(std::move(set));
  }
  if (!to_base.subtables.empty()) out.mark_to_base = std::move(to_base);
  out.gdef = gdef(glyph_classes, mark_sets);
  out.marks = std::move(marks);
  return out;
}

}  // namespace kavlo_local::mark_writer

/*
 * Gathers lookups from the feature file, the kerning data and the mark anchors into one GSUB and
 * one GPOS table, then serialises whichever of them has lookups. The feature file's lookups are
 * placed first and its feature references renumbered to match; the derived kern, mark and mkmk
 * lookups are appended behind them. Each lookup placed from the file, and each kerning lookup,
 * also raises the maximum context length.
 */
#include "font_build/font_layout.hpp"

#include <algorithm>

#include "font_build/feature_file.hpp"
#include "font_build/gpos_writer.hpp"
#include "font_build/gsub_writer.hpp"
#include "font_build/layout_table.hpp"
#include "font_build/mark_writer.hpp"

namespace kavlo_local::font_layout {

namespace {

// OpenType's lookup types for extension subtables, whose 32-bit offsets reach further than the
// ordinary 16-bit ones. The number differs between the two tables.
constexpr uint16_t kGsubExtension = 7, kGposExtension = 9;

layout_table::Lookup lookup_of(const feature_file::Lookup& lookup) {
  switch (lookup.kind) {
    case feature_file::Kind::kSingle:
      return {gsub_writer::kSingle, lookup.flags, gsub_writer::single_subtables(lookup.singles)};
    case feature_file::Kind::kLigature:
      return {gsub_writer::kLigature, lookup.flags,
              gsub_writer::ligature_subtables(lookup.ligatures)};
    case feature_file::Kind::kPair:
      break;
  }
  return {gpos_writer::kPairPosition, lookup.flags,
          gpos_writer::pair_subtables(lookup.glyph_pairs, lookup.class_pairs)};
}

// Counts the glyphs a lookup can consume at once: a ligature of f, f and i gives 3, a single
// substitution 1 and a pair 2. An empty lookup gives 0 and so never raises the maximum.
uint16_t context_of(const feature_file::Lookup& lookup) {
  switch (lookup.kind) {
    case feature_file::Kind::kSingle:
      return lookup.singles.empty() ? 0 : 1;
    case feature_file::Kind::kLigature: {
      size_t longest = 0;
      for (const auto& [components, ligature] : lookup.ligatures)
        longest = std::max(longest, components.size());
      return static_cast<uint16_t>(longest);
    }
    case feature_file::Kind::kPair:
      break;
  }
  return lookup.glyph_pairs.empty() && lookup.class_pairs.empty() ? 0 : 2;
}

// Adds a derived lookup to `feature` in every one of `systems`, after the lookups it has.
void append(layout_table::Table& table, const std::string& feature,
            const std::vector<layout_table::LanguageSystem>& systems, layout_table::Lookup lookup) {
  // Taken before the push, so it is the position the new lookup is about to get.
  auto index = static_cast<uint16_t>(table.lookups.size());
  table.lookups.push_back(std::move(lookup));
  for (const auto& system : systems) table.features[feature][system].push_back(index);
}

}  // namespace

support::Result<Layout> build(const font_model::Font& font,
                              const std::vector<font_model::Glyph>& glyphs,
                              const std::map<std::string, uint16_t>& glyph_ids) {
  auto features = feature_file::compile(font.features, glyph_ids);
  if (!features) return features.failure();

  // The file's lookups, each into the table of its kind, renumbered there.
  Layout out;
  layout_table::Table gsub, gpos;
  // Entry i says where the file's lookup i went. Single, pair, single becomes GSUB 0, GPOS 0, GSUB
  // 1.
  std::vector<std::pair<layout_table::Table*, uint16_t>> placed;
  for (const auto& lookup : features->lookups) {
    layout_table::Table& table = lookup.kind == feature_file::Kind::kPair ? gpos : gsub;
    placed.emplace_back(&table, static_cast<uint16_t>(table.lookups.size()));
    table.lookups.push_back(lookup_of(lookup));
    out.max_context = std::max(out.max_context, context_of(lookup));
  }
  for (const auto& [feature, systems] : features->features) {
    for (const auto& [system, lookups] : systems) {
      for (uint16_t lookup : lookups) {
        // One feature may name lookups of both kinds; it is then registered in both tables, each
        // with its own indices.
        auto [table, index] = placed[lookup];
        table->features[feature][system].push_back(index);
      }
    }
  }

  const auto& systems = features->language_systems;
  mark_writer::Marks marks = mark_writer::build(glyphs);
  // Lookups are applied in index order, so adding the kerning before the mark attachment lets
  // marks settle on bases that have already been moved. It also reads marks.marks before parts of
  // `marks` are moved away.
  for (auto& lookup : gpos_writer::kerning(font, glyph_ids, marks.marks)) {
    append(gpos, "kern", systems, std::move(lookup));
    out.max_context = std::max<uint16_t>(out.max_context, 2);
  }
  if (marks.mark_to_base) append(gpos, "mark", systems, std::move(*marks.mark_to_base));
  for (auto& lookup : marks.mark_to_mark) append(gpos, "mkmk", systems, std::move(lookup));
  out.gdef = std::move(marks.gdef);

  // A table without lookups stays unset instead of being built empty.
  if (!gsub.lookups.empty()) out.gsub = layout_table::build(gsub, kGsubExtension);
  if (!gpos.lookups.empty()) out.gpos = layout_table::build(gpos, kGposExtension);
  return out;
}

}  // namespace kavlo_local::font_layout

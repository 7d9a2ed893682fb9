/*
 * Serialises a whole layout table: a header, then the scripts, the features and the lookups. The
 * build function first turns the features into numbered records and lists of those numbers per
 * language system, which the list writers then encode. Most writers fill a head of offsets and a
 * body side by side, so each offset follows from the body's length so far, and the head's size
 * must be known beforehand.
 */
#include "font_build/layout_table.hpp"

#include <array>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::layout_table {

namespace {

using font_bytes::u16;
using font_bytes::u32;

// One feature record: a feature's tag and the lookups it runs in the systems that list it.
struct FeatureRecord {
  std::string tag;
  // Indices into the table's list of lookups.
  std::vector<uint16_t> lookups;
};

std::string lang_sys(const std::vector<uint16_t>& features) {
  std::string out;
  u16(out, 0);  // no lookup order
  // 0xFFFF says that no feature is required.
  u16(out, 0xFFFF);
  u16(out, features.size());
  for (uint16_t feature : features) u16(out, feature);
  return out;
}

std::string script_list(const std::map<LanguageSystem, std::vector<uint16_t>>& systems) {
  // Regrouping by script, then language, also puts both in tag order.
  std::map<std::string, std::map<std::string, std::vector<uint16_t>>> scripts;
  for (const auto& [system, features] : systems) scripts[system.first][system.second] = features;
  std::string head, body;
  u16(head, scripts.size());
  size_t offset = 2 + 6 * scripts.size();
  for (const auto& [script, languages] : scripts) {
    font_bytes::tag(head, script);
    u16(head, offset + body.size());
    auto fallback = languages.find("dflt");
    // The comparison counts as 1 when there is a default language, which is not listed among the
    // tagged ones. With it and two others, `others` is 2 and the language data starts at 4 + 12 =
    // 16 within the script.
    size_t others = languages.size() - (fallback != languages.end());
    std::string script_head, script_body;
    size_t script_offset = 4 + 6 * others;
    if (fallback != languages.end()) {
      u16(script_head, script_offset);
      script_body += lang_sys(fallback->second);
    } else {
      u16(script_head, 0);
    }
    u16(script_head, others);
    for (const auto& [language, features] : languages) {
      if (language == "dflt") continue;
      font_bytes::tag(script_head, language);
      u16(script_head, script_offset + script_body.size());
      script_body += lang_sys(features);
    }
    body += script_head + script_body;
  }
  return head + body;
}

std::string feature_list(const std::vector<FeatureRecord>& records) {
  std::string head, body;
  u16(head, records.size());
  size_t offset = 2 + 6 * records.size();
  for (const auto& record : records) {
    font_bytes::tag(head, record.tag);
    u16(head, offset + body.size());
    u16(body, 0);  // no feature parameters
    u16(body, record.lookups.size());
    for (uint16_t lookup : record.lookups) u16(body, lookup);
  }
  return head + body;
}

// The lookups with their extension subtables first, then every subtable they point to, so
// that the 16-bit offsets to the lookups stay small whatever the subtables weigh.
std::string lookup_list(const std::vector<Lookup>& lookups, uint16_t extension_type) {
  // Three 16-bit fields, an offset per subtable and, if flagged, the mark filtering set.
  auto head_size = [](const Lookup& lookup) {
    bool filtered = lookup.flags & kUseMarkFilteringSet;
    return 6 + 2 * lookup.subtables.size() + (filtered ? 2 : 0);
  };
  // Sums everything that precedes the subtable data, including an 8-byte extension record per
  // subtable, so it is also where the data starts.
  size_t heads = 2 + 2 * lookups.size();
  for (const auto& lookup : lookups) heads += head_size(lookup) + 8 * lookup.subtables.size();

  std::string list, tables, data;
  u16(list, lookups.size());
  size_t offset = 2 + 2 * lookups.size();
  for (const auto& lookup : lookups) {
    u16(list, offset + tables.size());
    size_t start = offset + tables.size(), size = head_size(lookup);
    u16(tables, extension_type);
    u16(tables, lookup.flags);
    u16(tables, lookup.subtables.size());
    for (size_t i = 0; i < lookup.subtables.size(); ++i) u16(tables, size + 8 * i);
    if (lookup.flags & kUseMarkFilteringSet) u16(tables, lookup.mark_filtering_set);
    for (size_t i = 0; i < lookup.subtables.size(); ++i) {
      u16(tables, 1);
      u16(tables, lookup.type);
      // The offset counts from the extension record itself. For one lookup with one subtable and
      // no filter, `heads` is 20 and the record sits at 4 + 8 = 12, which gives 8: straight after
      // the record. It must be written before the subtable joins `data`.
      u32(tables, heads + data.size() - (start + size + 8 * i));
      data += lookup.subtables[i];
    }
  }
  return list + tables + data;
}

}  // namespace

// Glyphs are written as given, so callers must pass them in ascending order without repeats.
std::string coverage(const std::vector<uint16_t>& glyphs) {
  std::string out;
  u16(out, 1);
  u16(out, glyphs.size());
  for (uint16_t glyph : glyphs) u16(out, glyph);
  return out;
}

// Neighbouring glyphs of the same class share a range: 5, 6 and 7 in class 1 and 8 in class 2
// become {5, 7, 1} and {8, 8, 2}.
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

std::string build(const Table& table, uint16_t extension_type) {
  // A feature whose lookups differ between language systems needs a record for each variant;
  // records stay sorted by tag, as readers expect.
  std::vector<FeatureRecord> records;
  std::map<LanguageSystem, std::vector<uint16_t>> systems;
  for (const auto& [tag, by_system] : table.features) {
    // The search for a matching record starts here, so records are shared only within one tag: two
    // systems with the same lookups get one index, and a third with others gets a new record.
    size_t first = records.size();
    for (const auto& [system, lookups] : by_system) {
      size_t index = first;
      while (index < records.size() && records[index].lookups != lookups) ++index;
      if (index == records.size()) records.push_back({tag, lookups});
      systems[system].push_back(static_cast<uint16_t>(index));
    }
  }
  std::string scripts = script_list(systems);
  std::string features = feature_list(records);
  std::string lookups = lookup_list(table.lookups, extension_type);
  std::string out;
  u16(out, 1);
  u16(out, 0);
  // The header is five 16-bit fields, so the scripts begin at byte 10.
  u16(out, 10);
  u16(out, 10 + scripts.size());
  u16(out, 10 + scripts.size() + features.size());
  return out + scripts + features + lookups;
}

}  // namespace kavlo_local::layout_table

#pragma once

// What GSUB and GPOS share: coverage tables, glyph class definitions, and the table itself —
// its scripts and language systems, the features each of them takes and the lookups those
// features run.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kavlo_local::layout_table {

// A script tag and a language tag; "dflt" is the script's default language.
using LanguageSystem = std::pair<std::string, std::string>;

struct Lookup {
  uint16_t type = 0;
  uint16_t flags = 0;
  std::vector<std::string> subtables = {};
  uint16_t mark_filtering_set = 0;  // read when `flags` asks for one
};

struct Table {
  std::vector<Lookup> lookups;
  // Each feature's lookups (indices into `lookups`, in the order they run) in each language
  // system that takes it.
  std::map<std::string, std::map<LanguageSystem, std::vector<uint16_t>>> features;
};

constexpr uint16_t kIgnoreMarks = 0x0008, kUseMarkFilteringSet = 0x0010;

// A coverage table of glyphs sorted by index, without repeats.
std::string coverage(const std::vector<uint16_t>& glyphs);

// Glyph classes as ranges of consecutive glyphs of one class; glyphs left out are class 0.
std::string class_definition(const std::map<uint16_t, uint16_t>& classes);

// The table's bytes. Every lookup reaches its subtables through extension subtables of type
// `extension_type`, so that no offset to a subtable is bound by 16 bits.
std::string build(const Table& table, uint16_t extension_type);

}  // namespace kavlo_local::layout_table

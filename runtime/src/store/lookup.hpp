#pragma once

// Finding what a call names, shared by the store's reads, writes and refreshes.

#include <string>

#include "store/font_store.hpp"

namespace kavlo_local::store {

struct Found {
  Source* source = nullptr;
  Ufo* ufo = nullptr;
  Layer* layer = nullptr;
  GlyphEntry* glyph = nullptr;  // when a name was given and the layer has it
};

// The source and layer a call names (the source's own layer when none is named), and the glyph
// when the layer has it. The failure text names what the project does not have.
support::Result<Found> find(Store& store, const Target& target);

// The glyph as the API sends it, with its revision.
const std::string& glyph_text(GlyphEntry& entry);

// The layer's name as the API shows it for `source`: null for the source's own layer.
Json layer_json(const Found& found);

// The revision of a UFO's kerning and groups, which are one resource.
std::string kerning_revision(const Ufo& ufo);

// Reads a glyph file into an entry.
support::Result<GlyphEntry> read_glyph(const fs::path& folder, const std::string& name,
                                       const std::string& file, std::string* read_only);

// The property list files a UFO holds beside its layers, and where the store keeps each.
inline constexpr std::pair<const char*, PlistFile Ufo::*> kPlistFiles[] = {
    {"fontinfo.plist", &Ufo::info},
    {"groups.plist", &Ufo::groups},
    {"kerning.plist", &Ufo::kerning},
    {"lib.plist", &Ufo::lib}};

// Reads a property list file of the UFO; a missing file is an empty dict.
support::Result<PlistFile> read_plist(const fs::path& path);

}  // namespace kavlo_local::store

/*
 * Moves the parts of a UFO that are neither glyphs nor layers between its files and the font
 * model. Reading takes each file in turn, treats an absent one as nothing to add, and stops at the
 * first that cannot be read or holds a malformed group or kerning row. Writing covers groups and
 * kerning, while ufo::write puts font.info into fontinfo.plist itself.
 */
#include "project/ufo_extras.hpp"

#include "files/files.hpp"
#include "project/plist.hpp"

namespace kavlo_local::ufo_extras {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The property list at `path`, or null when there is none.
support::Result<json> optional_plist(const fs::path& path) {
  std::error_code error;
  // Absence is reported as null rather than as a failure. The callers test for an object, so a
  // missing file and one with another type at its root are both skipped.
  if (!fs::exists(path, error)) return json(nullptr);
  auto read = plist::read(path);
  if (!read) return read.failure();
  return json(*read);
}

}  // namespace

support::Status read(const fs::path& folder, font_model::Font& font) {
  auto info = optional_plist(folder / "fontinfo.plist");
  if (!info) return info.failure();
  // The names and metrics that ufo::read also keeps in fields stay in this dict; ufo::write
  // replaces them with the fields' values.
  if (info->is_object()) font.info = std::move(*info);

  auto groups = optional_plist(folder / "groups.plist");
  if (!groups) return groups.failure();
  if (groups->is_object()) {
    for (const auto& [name, members] : groups->items()) {
      if (!members.is_array())
        return support::fail("groups.plist: group " + name + " is not a list");
      // Indexing before the loop creates the entry, so a group with no members is kept. Members
      // that are not strings are dropped without an error.
      auto& glyphs = font.groups[name];
      for (const auto& member : members) {
        if (member.is_string()) glyphs.push_back(member.get<std::string>());
      }
    }
  }

  auto kerning = optional_plist(folder / "kerning.plist");
  if (!kerning) return kerning.failure();
  if (kerning->is_object()) {
    for (const auto& [first, row] : kerning->items()) {
      if (!row.is_object()) return support::fail("kerning.plist: " + first + " is not a dict");
      for (const auto& [second, value] : row.items()) {
        if (!value.is_number()) {
          return support::fail("kerning.plist: the pair " + first + " " + second +
                               " has no number");
        }
        // The row is created by its first pair, so unlike an empty group, an empty kerning row
        // leaves no trace in the font.
        font.kerning[first][second] = value.get<double>();
      }
    }
  }

  std::error_code error;
  if (fs::exists(folder / "features.fea", error)) {
    auto features = files::read(folder / "features.fea");
    if (!features) return features.failure();
    // Feature code is held as the file's raw text and is not parsed here.
    font.features = std::move(*features);
  }

  auto lib = optional_plist(folder / "lib.plist");
  if (!lib) return lib.failure();
  // A lib without this key gives null when indexed, which is not an array, so the list stays
  // empty.
  if (lib->is_object() && (*lib)["public.skipExportGlyphs"].is_array()) {
    for (const auto& name : (*lib)["public.skipExportGlyphs"]) {
      if (name.is_string()) font.skip_export.push_back(name.get<std::string>());
    }
  }
  return {};
}

support::Status write(const fs::path& folder, const font_model::Font& font) {
  if (!font.groups.empty()) {
    if (auto written = files::write(folder / "groups.plist", plist::write(json(font.groups)));
        !written) {
      return written;
    }
  }
  if (!font.kerning.empty()) {
    return files::write(folder / "kerning.plist", plist::write(json(font.kerning)));
  }
  return {};
}

}  // namespace kavlo_local::ufo_extras

#pragma once

// Zip archives as import sources. An archive may hold one designspace (with its masters), one
// UFO package, or one font file (OpenType, TrueType, WOFF, WOFF2, a collection, or a Glyphs
// source); anything else is refused. Archives come from outside, so every entry is checked
// before anything is written: only plain files and folders, only relative names that stay
// inside the destination, at most kMaxEntries entries and kMaxBytes unpacked. Entries under a
// top-level `__MACOSX` folder (resource forks added by macOS) are ignored.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local::zip_source {

inline constexpr uint64_t kMaxEntries = 100000;
inline constexpr uint64_t kMaxBytes = uint64_t{2} << 30;

// True for paths ending in .zip, in any letter case.
bool is_archive(const std::filesystem::path& path);

enum class Holds { kDesignspace, kUfo, kFont };

struct Contents {
  Holds holds = Holds::kFont;
  // The designspace, the UFO folder or the font (file, or .glyphspackage folder), as a relative
  // path inside the archive without a trailing slash.
  std::string path;
};

// What the archive holds, from its listing; every entry is checked on the way.
support::Result<Contents> survey(const std::filesystem::path& archive);

// Writes the entries at or under `root` (a path as in Contents; empty for the whole archive)
// into `destination`, an existing folder: a file `root` as destination/<its name>, entries
// below a folder `root` by their path relative to it (so the folder becomes `destination`).
support::Status extract(const std::filesystem::path& archive, const std::string& root,
                        const std::filesystem::path& destination);

// Extracts the designspace's folder into `folder` (absolute, existing, empty), renames the
// designspace to `document_name` and checks that every master it names is a UFO inside.
support::Status extract_family(const std::filesystem::path& archive, const Contents& contents,
                               const std::filesystem::path& folder,
                               const std::string& document_name);

// A font of the archive, extracted alone into a private temporary folder that goes away with it.
struct ExtractedFont {
  support::TempDir folder;
  std::filesystem::path file;
};

support::Result<ExtractedFont> extract_font(const std::filesystem::path& archive,
                                            const Contents& contents);

// `text` with the path of a folder extracted from the archive replaced by the archive's path,
// so that messages name the file the user chose rather than a temporary one.
std::string in_archive_terms(std::string text, const std::filesystem::path& folder,
                             const std::filesystem::path& archive);

}  // namespace kavlo_local::zip_source

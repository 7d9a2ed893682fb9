/*
 * Turns a source font into the runtime's font model, or a whole family into a folder with one UFO
 * per master and a designspace. read picks the reader for the kind of source. write_family checks
 * the target, reads the family, fills a staging folder and only then moves that folder into place,
 * so a failure while writing leaves the target untouched. The kind of placement is decided at the
 * start and also governs the cleanup at the end.
 */
#include "font_import.hpp"

#include <set>

#include "binary_font.hpp"
#include "designspace.hpp"
#include "files.hpp"
#include "glyphs_source.hpp"
#include "project.hpp"

namespace font_import {

namespace fs = std::filesystem;

namespace {

// A master's file name from its style: characters that file systems or the designspace's
// relative paths would misread become underscores.
std::string master_file_name(const std::string& family, const std::string& style,
                             std::set<std::string>& taken) {
  // The hyphen keeps the stem from being empty, which the front() calls below rely on.
  std::string stem = family + "-" + style;
  for (char& c : stem) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // A leading dot would make the UFO a hidden folder on Unix-like systems.
  if (stem.front() == '.') stem.front() = '_';
  std::string name = stem + ".ufo";
  // insert reports whether the name was still free, so testing a name also reserves it. Two
  // masters that both give "Sans-Bold" become "Sans-Bold.ufo" and "Sans-Bold 2.ufo".
  for (int n = 2; !taken.insert(name).second; ++n) name = stem + " " + std::to_string(n) + ".ufo";
  return name;
}

// Writes each master's UFO before the designspace that refers to them by relative file name. It
// stops at the first error and leaves what it wrote to the caller, which removes the staging
// folder.
support::Status fill_family(const binary_font::Family& family, const fs::path& folder,
                            const std::string& document_name) {
  std::set<std::string> taken;
  std::vector<designspace::NewSource> sources;
  for (const auto& master : family.masters) {
    // Fonts of a collection may carry their own family names ("Sans", "Sans Mono").
    const std::string& family_name = master.font.family_name;
    std::string file = master_file_name(family_name, master.font.style_name, taken);
    std::error_code error;
    if (fs::create_directory(folder / file, error); error) {
      return support::fail(files::error_text(folder / file, error.value()));
    }
    if (auto written = ufo::write(folder / file, master.font); !written) return written;
    sources.push_back({file, family_name, master.font.style_name, master.location});
  }
  return files::write(folder / document_name, designspace::write(family.axes, sources));
}

// Tells whether the target is free (it must be new) or an empty folder (to be exchanged with the
// staged one); anything else is refused.
support::Result<files::Placement> family_placement(const fs::path& folder) {
  std::error_code error;
  // symlink_status does not follow links, so a link to an empty folder counts as something that
  // already exists.
  auto status = fs::symlink_status(folder, error);
  if (status.type() == fs::file_type::not_found) return files::Placement::kMustBeNew;
  if (status.type() == fs::file_type::directory && fs::is_empty(folder, error) && !error) {
    return files::Placement::kExchange;
  }
  return support::fail(folder.string() + " already exists");
}

}  // namespace

support::Result<ufo::Font> read(const fs::path& source) {
  if (glyphs_source::is_source(source)) return glyphs_source::read(source);
  return binary_font::read(source);
}

support::Status write_family(const fs::path& source, const fs::path& document) {
  fs::path folder = document.parent_path();
  // A document directly under the root has a parent without a file name, and so no folder that
  // could be created for it.
  if (!document.is_absolute() || !project::has_extension(document, ".designspace") ||
      folder.filename().empty()) {
    return support::fail("a family import needs a designspace inside a new folder");
  }
  // Checked before the source is read, so an occupied target is refused without loading a font.
  auto placement = family_placement(folder);
  if (!placement) return support::fail(placement.error());
  auto family = binary_font::read_family(source);
  if (!family) return support::fail(family.error());

  auto staged = files::staging_folder_for(folder);
  if (!staged) return support::fail(staged.error());
  auto done = fill_family(*family, *staged, document.filename().string());
  if (done) done = files::place(*staged, folder, *placement);
  // After an exchange the old empty folder sits where the staged one was.
  if (!done || *placement == files::Placement::kExchange) files::remove_quietly(*staged);
  return done;
}

}  // namespace font_import

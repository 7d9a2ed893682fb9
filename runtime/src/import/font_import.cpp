/*
 * Routes a source by its kind to the matching reader and writes the result as project files. Both
 * entry points check for an archive; a font found in one is extracted and then read as a loose
 * font file would be. Family folders and archived UFOs are filled in a staging folder and moved
 * into place at the end, so the destination never shows a half-written state. Failures travel up
 * as results, reworded on the way where they would otherwise name a temporary path.
 */
#include "import/font_import.hpp"

#include <functional>
#include <set>

#include "files/files.hpp"
#include "import/binary_font.hpp"
#include "import/glyphs_family.hpp"
#include "import/glyphs_source.hpp"
#include "import/zip_source.hpp"
#include "project/designspace.hpp"
#include "project/project.hpp"

namespace kavlo_local::font_import {

namespace fs = std::filesystem;

namespace {

// A master's file name from its style: characters that file systems or the designspace's
// relative paths would misread become underscores.
std::string master_file_name(const std::string& family, const std::string& style,
                             std::set<std::string>& taken) {
  std::string stem = family + "-" + style;
  for (char& c : stem) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // The "-" keeps the stem from being empty, so front() is valid even when both names are. A
  // leading dot would hide the folder on Unix-like systems: ".Test-Bold" becomes "_Test-Bold".
  if (stem.front() == '.') stem.front() = '_';
  std::string name = stem + ".ufo";
  // insert() reports false for a name already handed out, so a second "Sans-Bold.ufo" becomes
  // "Sans-Bold 2.ufo" and a third "Sans-Bold 3.ufo". Two masters with the same names would
  // otherwise share a folder.
  for (int n = 2; !taken.insert(name).second; ++n) name = stem + " " + std::to_string(n) + ".ufo";
  return name;
}

// Writes the masters first and the designspace last, because its source list is collected in the
// loop. It stops at the first failure without removing what it wrote, so it must be given a staged
// folder, not the final one.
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
    // The bare file name is stored, not the staged path, so the reference still holds after the
    // folder has moved.
    sources.push_back({file, family_name, master.font.style_name, master.location});
  }
  return files::write(folder / document_name,
                      designspace::write(family.axes, sources, family.instances));
}

// Says how the finished folder may take its place: as a new one, or in exchange for an existing
// empty one. symlink_status does not follow links, so a link to an empty folder is refused, as is
// a folder whose contents cannot be listed.
support::Result<files::Placement> family_placement(const fs::path& folder) {
  std::error_code error;
  auto status = fs::symlink_status(folder, error);
  if (status.type() == fs::file_type::not_found) return files::Placement::kMustBeNew;
  if (status.type() == fs::file_type::directory && fs::is_empty(folder, error) && !error) {
    return files::Placement::kExchange;
  }
  return support::fail(folder.string() + " already exists");
}

// Builds a new family folder in a staging folder beside it, then moves it into place; `fill`
// writes the staged folder's contents. Nothing is left behind when either fails.
support::Status stage_family(const fs::path& document,
                             const std::function<support::Status(const fs::path&)>& fill) {
  fs::path folder = document.parent_path();
  // Checked here even when write_family has already done so: reading the source takes time, and
  // the folder may have appeared meanwhile.
  auto placement = family_placement(folder);
  if (!placement) return placement.failure();
  return project::stage(folder, *placement, document.filename(), fill);
}

// Runs `use` on the archive's one font, extracted privately, with messages naming the archive.
template <typename T>
support::Result<T> with_archived_font(
    const fs::path& archive, const zip_source::Contents& contents,
    const std::function<support::Result<T>(const fs::path&)>& use) {
  if (contents.holds != zip_source::Holds::kFont) {
    return support::fail(archive.string() + ": the archive holds " +
                         (contents.holds == zip_source::Holds::kUfo ? "a UFO" : "a designspace") +
                         ", not a font file");
  }
  // The extracted file lives in a private folder owned by this result, so `use` has to finish with
  // the path before this function returns.
  auto font = zip_source::extract_font(archive, contents);
  if (!font) return font.failure();
  auto used = use(font->file);
  if (!used) {
    return support::fail(zip_source::in_archive_terms(used.error(), font->folder.path(), archive));
  }
  return used;
}

// A UFO inside an archive, placed whole at `path` as a new project under `token`.
support::Result<project::Project> create_from_archived_ufo(const fs::path& archive,
                                                           const zip_source::Contents& contents,
                                                           const fs::path& path,
                                                           const std::string& token) {
  if (!project::has_extension(path, ".ufo")) {
    return support::fail("a new project must be a .ufo folder");
  }
  // The destination is settled before anything is extracted, so a refused path or token costs no
  // work.
  auto placement = project::check_destination(path, token);
  if (!placement) return placement.failure();
  auto done = project::stage(
      path, *placement, {},
      [&](const fs::path& staged) { return zip_source::extract(archive, contents.path, staged); },
      archive);
  if (!done) return done.failure();
  return project::open(path);
}

// A designspace in an archive is extracted with its folder; a font in an archive is extracted
// privately and imported like the font file.
support::Status write_archived_family(const fs::path& archive, const fs::path& document) {
  auto contents = zip_source::survey(archive);
  if (!contents) return contents.failure();
  if (contents->holds == zip_source::Holds::kUfo) {
    return support::fail(archive.string() + ": the archive holds a single UFO, not a family");
  }
  // The extracted font goes back through write_family, which checks the destination and picks a
  // reader as for any file. Only this branch re-enters it; a designspace is staged directly below.
  if (contents->holds == zip_source::Holds::kFont) {
    return with_archived_font<void>(
        archive, *contents, [&](const fs::path& font) { return write_family(font, document); });
  }
  std::string document_name = document.filename().string();
  return stage_family(document, [&](const fs::path& staged) -> support::Status {
    // Messages that mention the staged folder are reworded to name the archive, since the user
    // never sees that folder.
    auto done = zip_source::extract_family(archive, *contents, staged, document_name);
    if (!done) return support::fail(zip_source::in_archive_terms(done.error(), staged, archive));
    return {};
  });
}

// A font file or a Glyphs source (archives hold no archives worth opening).
support::Result<font_model::Font> read_font(const fs::path& source) {
  if (glyphs_source::is_source(source)) return glyphs_source::read(source);
  return binary_font::read(source);
}

}  // namespace

support::Result<project::Project> create(const fs::path& source, const fs::path& path,
                                         const std::string& token) {
  // Shared last step for loose and archived fonts: a failed read is passed on before the project
  // is created, and a good font is moved, not copied, into it.
  auto placed = [&](support::Result<font_model::Font> font) -> support::Result<project::Project> {
    if (!font) return font.failure();
    return project::create(path, token, std::move(*font));
  };
  if (!zip_source::is_archive(source)) return placed(read_font(source));
  auto contents = zip_source::survey(source);
  if (!contents) return contents.failure();
  if (contents->holds == zip_source::Holds::kUfo) {
    return create_from_archived_ufo(source, *contents, path, token);
  }
  return placed(with_archived_font<font_model::Font>(source, *contents, read_font));
}

support::Status write_family(const fs::path& source, const fs::path& document) {
  fs::path folder = document.parent_path();
  // A path such as "/Name.designspace" has the root as its parent, whose filename is empty, so it
  // is refused: there would be no family folder to create.
  if (!document.is_absolute() || !project::has_extension(document, ".designspace") ||
      folder.filename().empty()) {
    return support::fail("a family import needs a designspace inside a new folder");
  }
  if (zip_source::is_archive(source)) return write_archived_family(source, document);
  // An early check, so that a taken destination is reported before a possibly large font is read.
  if (auto placement = family_placement(folder); !placement) {
    return placement.failure();
  }
  auto family = glyphs_source::is_source(source) ? glyphs_family::read(source)
                                                 : binary_font::read_family(source);
  if (!family) return family.failure();
  std::string document_name = document.filename().string();
  return stage_family(document, [&](const fs::path& staged) {
    return fill_family(*family, staged, document_name);
  });
}

}  // namespace kavlo_local::font_import

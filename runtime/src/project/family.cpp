/*
 * Copies a single UFO, with a new designspace that names it as the master, into a new folder.
 * write() runs check() itself, takes the family name from the font, and gives project::stage() a
 * callback that fills the staged folder; the designspace is written only after the copy succeeded.
 */
#include "project/family.hpp"

#include "files/files.hpp"
#include "project/designspace.hpp"
#include "project/project_copy.hpp"

namespace kavlo_local::family {

namespace fs = std::filesystem;

support::Status check(const project::Project& project, const fs::path& folder) {
  if (project.kind != project::Kind::kUfo) return support::fail("The project is already a family.");
  if (!folder.is_absolute() || folder.filename().empty()) {
    return support::fail("The family folder is not usable.");
  }
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link counts as taken, and a path
  // whose status cannot be read is refused too.
  if (fs::symlink_status(folder, error).type() != fs::file_type::not_found) {
    return support::fail("Choose a new family folder.");
  }
  if (files::within(folder, project.path))
    return support::fail(files::into_itself(project.path, folder));
  return {};
}

support::Result<fs::path> write(const project::Project& project, const fs::path& folder) {
  if (auto usable = check(project, folder); !usable) return usable.failure();
  auto font = ufo::read(project.path);
  if (!font) return font.failure();

  std::string master = project.path.filename().string();
  // Without a family name, "Foo.ufo" gives the family "Foo".
  std::string name = font->family_name.empty() ? project.path.stem().string() : font->family_name;
  fs::path document = project_copy::family_document(folder);
  auto done = project::stage(
      folder, files::Placement::kMustBeNew, document.filename(), [&](const fs::path& staged) {
        auto copied = files::copy_tree(project.path, staged / master);
        if (!copied) return copied;
        return files::write(staged / document.filename(), designspace::single_master(name, master));
      });
  if (!done) return done.failure();
  return document;
}

}  // namespace kavlo_local::family

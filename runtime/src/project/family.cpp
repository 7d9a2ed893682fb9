/*
 * Builds the new family in a staging folder and puts it in place as the last step, so a failure
 * while copying or writing leaves the chosen folder uncreated. The checks on the project and the
 * folder come first, and the UFO is read before anything is staged.
 */
#include "project/family.hpp"

#include "files/files.hpp"
#include "project/designspace.hpp"
#include "project/project_copy.hpp"

namespace family {

namespace fs = std::filesystem;

support::Result<fs::path> write(const project::Project& project, const fs::path& folder) {
  if (project.kind != project::Kind::kUfo) return support::fail("The project is already a family.");
  // A path with a trailing slash, such as /work/Family/, has an empty filename and is refused
  // here.
  if (!folder.is_absolute() || folder.filename().empty()) {
    return support::fail("The family folder is not usable.");
  }
  std::error_code error;
  // symlink_status does not follow links, so a dangling link at this path also counts as taken.
  if (fs::symlink_status(folder, error).type() != fs::file_type::not_found) {
    return support::fail("Choose a new family folder.");
  }
  auto font = ufo::read(project.path);
  if (!font) return support::fail(font.error());

  auto staged = files::staging_folder_for(folder);
  if (!staged) return support::fail(staged.error());
  std::string master = project.path.filename().string();
  std::string name = font->family_name.empty() ? project.path.stem().string() : font->family_name;
  // This path lies in the final folder; staging borrows only its filename.
  fs::path document = project_copy::family_document(folder);
  auto done = files::copy_tree(project.path, *staged / master);
  if (done)
    done = files::write(*staged / document.filename(), designspace::single_master(name, master));
  if (done) done = files::place(*staged, folder, files::Placement::kMustBeNew);
  if (!done) {
    files::remove_quietly(*staged);
    return support::fail(done.error());
  }
  return document;
}

}  // namespace family

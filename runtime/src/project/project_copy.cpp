/*
 * Copies a project by filling a staging folder and then moving it to the destination in one
 * placement step. A UFO is copied as a tree; a family has its designspace read again, its masters
 * copied side by side, and its document rewritten to the new names.
 */
#include "project/project_copy.hpp"

#include <map>
#include <set>

#include "files/files.hpp"
#include "project/designspace.hpp"

namespace project_copy {

namespace fs = std::filesystem;

namespace {

support::Status fill_family(const project::Project& project, const fs::path& folder,
                            const fs::path& document) {
  auto sources = designspace::read_sources(project.path);
  if (!sources) return support::fail(sources.error());

  std::map<fs::path, std::string> copied;  // master folder → its name in the copy
  std::set<std::string> names;
  std::map<std::string, std::string> renamed;  // filename in the document → in the copy
  for (const auto& source : *sources) {
    // Sources that share a master path share one copy, and each of their filenames is mapped to
    // it.
    auto found = copied.find(source.path);
    if (found == copied.end()) {
      std::string stem = source.path.stem().string();
      std::string name = stem + ".ufo";
      // insert fails while a name is taken, so two different masters called Sans.ufo become
      // "Sans.ufo" and "Sans 2.ufo".
      for (int n = 2; !names.insert(name).second; ++n)
        name = stem + " " + std::to_string(n) + ".ufo";
      if (auto done = files::copy_tree(source.path, folder / name); !done) return done;
      found = copied.emplace(source.path, name).first;
    }
    renamed[source.filename] = found->second;
  }
  auto text = designspace::with_filenames(project.path, renamed);
  if (!text) return support::fail(text.error());
  return files::write(document, *text);
}

}  // namespace

fs::path family_document(const fs::path& destination) {
  return destination / (destination.filename().string() + ".designspace");
}

support::Status copy(const project::Project& project, const fs::path& destination) {
  auto staged = files::staging_folder_for(destination);
  if (!staged) return support::fail(staged.error());
  support::Status done;
  if (project.kind == project::Kind::kUfo) {
    done = files::copy_tree(project.path, *staged);
  } else {
    // The document is named after the final destination, not the staging folder: /out/Sans gets
    // Sans.designspace.
    done = fill_family(project, *staged, *staged / family_document(destination).filename());
  }
  if (done) done = files::place(*staged, destination, files::Placement::kMustBeNew);
  // Also clears a half-filled folder, since fill_family returns at its first failure without
  // cleaning up.
  if (!done) files::remove_quietly(*staged);
  return done;
}

}  // namespace project_copy

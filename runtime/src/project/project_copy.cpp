/*
 * Copies a project into a staged folder that project::stage puts in place under the destination. A
 * single UFO is one tree copy. For a family, the sources are read first, each distinct master is
 * copied under a unique name, and the designspace is written last from the filename map those
 * copies produced.
 */
#include "project/project_copy.hpp"

#include <map>
#include <set>

#include "files/files.hpp"
#include "project/designspace.hpp"

namespace kavlo_local::project_copy {

namespace fs = std::filesystem;

namespace {

support::Status fill_family(const project::Project& project, const fs::path& folder,
                            const fs::path& document) {
  auto sources = designspace::read_sources(project.path);
  if (!sources) return sources.failure();

  std::map<fs::path, std::string> copied;  // master folder → its name in the copy
  std::set<std::string> names;
  std::map<std::string, std::string> renamed;  // filename in the document → in the copy
  // Sources may share a master path, for instance when they differ only by layer. Such a master is
  // copied once, but every filename the document uses for it still gets its own entry in
  // `renamed`.
  for (const auto& source : *sources) {
    auto found = copied.find(source.path);
    if (found == copied.end()) {
      std::string stem = source.path.stem().string();
      std::string name = stem + ".ufo";
      // Masters from different folders can have the same stem. With a/Light.ufo and b/Light.ufo
      // the second insert fails, so the second copy becomes "Light 2.ufo".
      for (int n = 2; !names.insert(name).second; ++n)
        name = stem + " " + std::to_string(n) + ".ufo";
      if (auto done = files::copy_tree(source.path, folder / name); !done) return done;
      found = copied.emplace(source.path, name).first;
    }
    renamed[source.filename] = found->second;
  }
  auto text = designspace::with_filenames(project.path, renamed);
  if (!text) return text.failure();
  return files::write(document, *text);
}

}  // namespace

fs::path family_document(const fs::path& destination) {
  return destination / (destination.filename().string() + ".designspace");
}

support::Status copy(const project::Project& project, const fs::path& destination) {
  bool single = project.kind == project::Kind::kUfo;
  // Kept relative because the files are first written under `staged`. The name comes from the
  // final destination, so for out/Foo it is Foo.designspace whatever the staged folder is called.
  fs::path document = single ? fs::path() : family_document(destination).filename();
  return project::stage(destination, files::Placement::kMustBeNew, document,
                        [&](const fs::path& staged) {
                          if (single) return files::copy_tree(project.path, staged);
                          return fill_family(project, staged, staged / document);
                        });
}

}  // namespace kavlo_local::project_copy

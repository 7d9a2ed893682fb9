// Feeds untrusted zip archives to the import's archive reader: the survey of what an archive
// holds, and the extraction of that part (or of everything, when the survey refuses). Whatever
// an archive says, nothing may land outside the destination, and nothing but plain files and
// folders may land inside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/zip_source.hpp"
#include "scratch.hpp"

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& folder) {
  auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Everything in this process's scratch folder is the archive, a destination, what lies in one,
// or a folder that leads to one; and every one of those is a plain file or folder.
void check_landing(const std::vector<fs::path>& allowed) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(fuzz::scratch(), error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& path = it->path();
    bool expected = false;
    for (const auto& place : allowed)
      expected = expected || inside(place, path) || inside(path, place);
    if (!expected) fuzz::violated("extraction wrote " + path.string());
    auto status = it->symlink_status(error);
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      fuzz::violated("extraction made something other than a file or folder: " + path.string());
    }
  }
  if (error) fuzz::violated("cannot list the scratch folder: " + error.message());
}

}  // namespace
}  // namespace kavlo_local

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = fuzz::scratch() / "input.zip";
  fuzz::write_file(archive, std::string_view(reinterpret_cast<const char*>(data), size));
  auto contents = kavlo_local::zip_source::survey(archive);

  // The destination sits inside a folder of its own, where any escape would show.
  const fs::path out = fuzz::fresh_folder("out");
  const fs::path destination = out / "destination";
  fs::create_directory(destination);
  (void)kavlo_local::zip_source::extract(archive, contents ? contents->path : "", destination);
  kavlo_local::check_landing({archive, destination});

  if (contents && contents->holds == kavlo_local::zip_source::Holds::kDesignspace) {
    const fs::path family = out / "family";
    fs::create_directory(family);
    (void)kavlo_local::zip_source::extract_family(archive, *contents, family, "Family.designspace");
    kavlo_local::check_landing({archive, destination, family});
  }
  return 0;
}

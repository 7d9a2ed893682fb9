/*
 * Opens projects, creates them, and digests their content on disk. Opening reads the UFO, or the
 * masters a designspace lists, to prove that they load, then keeps just keys, paths and layers.
 * Creation runs in a fixed order: check_destination turns the token into a placement, stage builds
 * and reopens the project in a staging folder and moves it into place, and the final path is
 * opened again. Failures are handed back to the caller as results carrying a text.
 */
#include "project/project.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "project/designspace.hpp"
#include "support/ascii.hpp"

namespace kavlo_local::project {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNewToken = "new";
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Xor comes before multiply, as in FNV-1a. Without the closing separator, "ab" then "c" would hash
// like "a" then "bc".
void mix(uint64_t& hash, std::string_view bytes) {
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  hash ^= 0xff;  // separates consecutive fields
  hash *= kFnvPrime;
}

support::Status mix_tree(uint64_t& hash, const fs::path& root) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (it->is_regular_file(error)) entries.push_back(it->path());
  }
  // A failed start or step also makes the iterator equal to end, so the error is examined after
  // the loop.
  if (error) return support::fail(files::error_text(root, error.value()));
  // Directory order is unspecified; sorting lets the same tree give the same hash.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    auto bytes = files::read(entry);
    if (!bytes) return bytes.failure();
    // Relative paths let a moved folder keep its hash, while renaming a file inside changes it.
    mix(hash, entry.lexically_relative(root).string());
    mix(hash, *bytes);
  }
  return {};
}

// A folder that cannot be examined counts as not empty.
bool empty_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_empty(path, error) && !error;
}

}  // namespace

bool has_extension(const fs::path& path, std::string_view extension) {
  return support::ascii_lower(path.extension().string()) == support::ascii_lower(extension);
}

support::Result<Project> open(const fs::path& path) {
  std::error_code error;
  auto status = fs::status(path, error);
  if (error) return support::fail(files::error_text(path, error.value()));

  if (fs::is_directory(status)) {
    if (!ufo::looks_like_ufo(path)) return support::fail(path.string() + " is not a UFO package");
    auto font = ufo::read(path);
    if (!font) return font.failure();
    return Project{Kind::kUfo, path, {{path.stem().string(), path}}};
  }
  if (!fs::is_regular_file(status) || !has_extension(path, ".designspace")) {
    return support::fail(path.string() + " is neither a UFO package nor a designspace document");
  }
  auto sources = designspace::read_sources(path);
  if (!sources) return sources.failure();
  Project project{Kind::kDesignspace, path, {}};
  for (const auto& source : *sources) {
    // Resolves links and ".." parts where possible; if that fails, the path is used as the
    // designspace gave it.
    fs::path master = fs::weakly_canonical(source.path, error);
    if (error) master = source.path;
    if (!ufo::looks_like_ufo(master)) {
      return support::fail("the master " + source.key + " is missing at " + master.string());
    }
    auto font = ufo::read(master, source.layer);
    if (!font) return font.failure();
    project.masters.push_back({source.key, master, source.layer});
  }
  return project;
}

support::Result<files::Placement> check_destination(const fs::path& path,
                                                    const std::string& token) {
  struct stat info {};
  // lstat does not follow links, so a dangling link still counts as something there, and a link to
  // a folder is refused as a folder below.
  bool exists = ::lstat(path.c_str(), &info) == 0;
  // Saved at once, since later calls may overwrite errno; it has meaning only when exists is
  // false.
  int lstat_error = errno;
  if (token.empty() || token == kNewToken) {
    if (exists) return support::fail("something already exists at " + path.string());
    if (lstat_error != ENOENT) return support::fail(files::error_text(path, lstat_error));
    // A bare name such as Sans.ufo has no parent path and lies in the current folder.
    fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    struct stat parent_info {};
    if (::stat(parent.c_str(), &parent_info) != 0) {
      return support::fail(files::error_text(parent, errno));
    }
    if (!S_ISDIR(parent_info.st_mode)) return support::fail(parent.string() + " is not a folder");
    return files::Placement::kMustBeNew;
  }

  uint64_t expected = 0;
  auto [end, parse_error] = std::from_chars(token.data(), token.data() + token.size(), expected);
  bool digits =
      std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Signs, blanks, trailing text and numbers past 64 bits all end here.
  if (!digits || parse_error != std::errc() || end != token.data() + token.size()) {
    return support::fail("the destination token is not valid");
  }
  if (!exists) {
    if (lstat_error == ENOENT) return support::fail("the destination folder no longer exists");
    return support::fail(files::error_text(path, lstat_error));
  }
  if (!S_ISDIR(info.st_mode)) return support::fail(path.string() + " is not a folder");
  // Seconds and nanoseconds join into one number: 1700000000 s and 5 ns give 1700000000000000005.
  uint64_t actual = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<uint64_t>(info.st_mtim.tv_nsec);
  if (actual != expected) return support::fail("the destination changed since it was chosen");
  if (!empty_folder(path) && !ufo::looks_like_ufo(path)) {
    return support::fail(path.string() + " is a folder that is not a UFO package");
  }
  return files::Placement::kExchange;
}

support::Status stage(const fs::path& target, files::Placement placement, const fs::path& document,
                      const std::function<support::Status(const fs::path&)>& fill,
                      const fs::path& source) {
  auto staged = files::staging_folder_for(target);
  if (!staged) return staged.failure();
  auto done = fill(*staged);
  // The steps from here on run only while done holds success, so the first failure is the one
  // reported.
  if (done) {
    auto readable = open(document.empty() ? *staged : *staged / document);
    if (!readable) done = readable.failure();
  }
  if (done) done = files::place(*staged, target, placement);
  // After an exchange the replaced folder sits where the staged one was.
  if (!done || placement == files::Placement::kExchange) files::remove_quietly(*staged);
  if (!done) {
    return support::fail(
        files::in_terms_of(done.error(), *staged, source.empty() ? target : source));
  }
  return {};
}

support::Result<Project> create(const fs::path& path, const std::string& token,
                                font_model::Font font) {
  if (!has_extension(path, ".ufo")) return support::fail("a new project must be a .ufo folder");
  auto placement = check_destination(path, token);
  if (!placement) return placement.failure();
  // An unnamed family takes the file's stem, so /fonts/Sans.ufo gives "Sans".
  if (font.family_name.empty()) font.family_name = path.stem().string();
  auto placed =
      stage(path, *placement, {}, [&](const fs::path& staged) { return ufo::write(staged, font); });
  if (!placed) return placed.failure();
  // Opened anew so that the paths are those of the destination, not of the staging folder.
  return open(path);
}

support::Result<std::string> revision(const Project& project) {
  uint64_t hash = kFnvOffset;
  if (project.kind == Kind::kDesignspace) {
    auto bytes = files::read(project.path);
    if (!bytes) return bytes.failure();
    // The tree walk below covers only the masters' folders, so the designspace file is mixed in by
    // itself.
    mix(hash, *bytes);
  }
  for (const auto& master : project.masters) {
    if (auto mixed = mix_tree(hash, master.path); !mixed) return mixed.failure();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return std::string(text);
}

std::string display_name(const Project& project) { return project.path.stem().string(); }

nlohmann::json sources(const Project& project) {
  nlohmann::json map = nlohmann::json::object();
  // A key that occurs twice keeps the path of the last master carrying it.
  for (const auto& master : project.masters) map[master.key] = master.path.string();
  return map;
}

}  // namespace kavlo_local::project

/*
 * Finds out what font material a zip archive holds and unpacks that part of it. Both jobs go
 * through walk(), which opens the archive anew, checks each entry's name, type and declared size,
 * and passes accepted entries to a callback. survey() collects names only and picks one
 * designspace, UFO or font; its Contents then tells extract_family() or extract_font() which path
 * to unpack through extract(). As the archive is read again for unpacking, the checks run again
 * too, and the bytes actually written are counted against the size limit.
 */
#include "import/zip_source.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "files/files.hpp"
#include "import/glyphs_source.hpp"
#include "project/designspace.hpp"
#include "project/project.hpp"
#include "project/ufo.hpp"
#include "support/fd.hpp"
#include "text/text.hpp"

namespace kavlo_local::zip_source {

namespace fs = std::filesystem;

namespace {

// Serves both as libarchive's read size and as the size of the buffer for unpacked data.
constexpr size_t kBlockSize = 65536;
// macOS archivers keep companion files here under names such as __MACOSX/._A.otf, which would
// otherwise count as a second font beside A.otf.
constexpr std::string_view kMacResourceFolder = "__MACOSX";
// Glyphs packages are folders, found by their fontinfo.plist instead.
constexpr std::string_view kFontExtensions[] = {".otf", ".ttf", ".woff",  ".woff2",
                                                ".ttc", ".otc", ".glyphs"};

// Lets unique_ptr release the libarchive reader on every return from walk().
struct ArchiveFree {
  void operator()(struct archive* handle) const { archive_read_free(handle); }
};

std::string error_of(const fs::path& archive, struct archive* handle) {
  // libarchive returns null when it has recorded no message, hence the fallback text.
  const char* text = archive_error_string(handle);
  return archive.string() + ": " + (text ? text : "not a readable zip archive");
}

// The entry's name as a relative path of plain components: "." and empty components dropped,
// refused when absolute or when any component is "..".
support::Result<std::string> clean_name(const std::string& name, const fs::path& archive) {
  std::string refused = archive.string() + ": the entry " + name + " points outside the archive";
  if (name.empty() || name.front() == '/') return support::fail(refused);
  std::string clean;
  for (std::string_view part : text::split(name, "/")) {
    // Any ".." is refused, even in a/../b, which would stay inside. Otherwise a//./b becomes a/b,
    // and "./" becomes an empty name that walk() skips.
    if (part == "..") return support::fail(refused);
    if (!part.empty() && part != ".") clean += (clean.empty() ? "" : "/") + std::string(part);
  }
  return clean;
}

// Compares whole components: A.ufo2/x is not under A.ufo, because the character after the prefix
// is '2' and not '/'. A folder is not under itself. An empty folder matches no clean name, since
// none starts with '/', so extract() treats an empty root separately.
bool is_under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// One checked entry: its clean name, whether it is a folder, and the open archive positioned
// at its data.
using Visit = std::function<support::Status(const std::string&, bool, struct archive*)>;

// Reads every entry header, refusing the whole archive at the first unsafe entry or limit.
support::Status walk(const fs::path& archive, const Visit& visit) {
  support::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return support::fail(files::error_text(archive, errno));
  // Declared after fd so that it is destroyed first: libarchive does not close a descriptor given
  // to archive_read_open_fd, and the reader must not outlive it.
  std::unique_ptr<struct archive, ArchiveFree> handle(archive_read_new());
  if (archive_read_support_format_zip(handle.get()) != ARCHIVE_OK ||
      archive_read_open_fd(handle.get(), fd.get(), kBlockSize) != ARCHIVE_OK) {
    return support::fail(error_of(archive, handle.get()));
  }
  uint64_t entries = 0;
  uint64_t bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(handle.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // After ARCHIVE_WARN the entry is still usable, so only worse results end the walk.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return support::fail(error_of(archive, handle.get()));
    }
    if (++entries > kMaxEntries) {
      return support::fail(archive.string() + ": the archive has more than " +
                           std::to_string(kMaxEntries) + " entries");
    }
    // The UTF-8 form is missing when the stored name cannot be converted; the name as stored is
    // then used.
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    if (!raw) return support::fail(archive.string() + ": an entry has no readable name");
    std::string name = raw;
    auto type = archive_entry_filetype(entry);
    // A link could redirect a later entry's path out of the destination, which a check of names
    // alone would not notice.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK) {
      return support::fail(archive.string() + ": the entry " + name + " is a link");
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
      return support::fail(archive.string() + ": the entry " + name + " is not a file or folder");
    }
    // A zip entry may leave its size out of the header, so this sum is an early check on declared
    // sizes and write_entry() counts the real data. Testing the limit after each addition also
    // keeps the sum from wrapping.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      bytes += static_cast<uint64_t>(archive_entry_size(entry));
    }
    if (bytes > kMaxBytes) {
      return support::fail(archive.string() + ": the archive unpacks to more than 2 GiB");
    }
    auto clean = clean_name(name, archive);
    if (!clean) return clean.failure();
    const std::string mac_folder(kMacResourceFolder);
    // Skipped entries have already passed the checks above and count towards the limits. Neither
    // this nor a callback that ignores the data has to read it: libarchive moves past unread data
    // at the next header.
    if (clean->empty() || *clean == mac_folder || is_under(*clean, mac_folder)) continue;
    if (auto visited = visit(*clean, type == AE_IFDIR, handle.get()); !visited) return visited;
  }
  return {};
}

bool is_font_name(const fs::path& path) {
  for (auto extension : kFontExtensions) {
    if (project::has_extension(path, extension)) return true;
  }
  return false;
}

// The handle must be positioned at this entry's data, as it is during a visit. written is the
// caller's running total over all entries, so the limit covers the whole extraction and not one
// file.
support::Status write_entry(const fs::path& archive, struct archive* handle, const fs::path& to,
                            uint64_t& written) {
  std::error_code error;
  // An archive need not list a folder before its files, or at all, so the parents are made here.
  fs::create_directories(to.parent_path(), error);
  if (error) return support::fail(files::error_text(to.parent_path(), error.value()));
  // O_EXCL: an entry that repeats an earlier name is refused rather than overwriting it.
  support::UniqueFd file(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return support::fail(files::error_text(to, errno));
  std::vector<char> block(kBlockSize);
  for (;;) {
    la_ssize_t got = archive_read_data(handle, block.data(), block.size());
    if (got < 0) return support::fail(error_of(archive, handle));
    if (got == 0) break;
    written += static_cast<uint64_t>(got);
    // The listing's sizes may understate the data, so the limit holds for what is written.
    if (written > kMaxBytes) {
      return support::fail(archive.string() + ": the archive unpacks to more than 2 GiB");
    }
    auto done = support::write_all(file, std::string_view(block.data(), static_cast<size_t>(got)));
    if (!done) return support::fail(done.error_kind(), files::path_error(to, done.error()));
  }
  // Closed by hand because a delayed write error may surface only at close. release() gives up
  // ownership first, so the destructor does not close the descriptor again.
  if (::close(file.release()) != 0) return support::fail(files::error_text(to, errno));
  return {};
}

}  // namespace

bool is_archive(const fs::path& path) { return project::has_extension(path, ".zip"); }

// Reads headers only and writes nothing. The path in the result is a clean name, which the extract
// functions match against the clean names of a second walk.
support::Result<Contents> survey(const fs::path& archive) {
  std::vector<std::string> names;  // regular files
  auto walked = walk(archive, [&](const std::string& name, bool folder, struct archive*) {
    if (!folder) names.push_back(name);
    return support::Status{};
  });
  if (!walked) return walked.failure();

  // UFO folders are gathered in a pass of their own, since entries come in any order and the next
  // pass must know every UFO before it can disregard the files inside one.
  std::vector<std::string> ufos;
  for (const auto& name : names) {
    fs::path path(name);
    if (path.filename() == "metainfo.plist" && project::has_extension(path.parent_path(), ".ufo"))
      ufos.push_back(path.parent_path().string());
  }
  auto inside_ufo = [&](const std::string& name) {
    for (const auto& ufo : ufos) {
      if (is_under(name, ufo)) return true;
    }
    return false;
  };
  std::vector<std::string> designspaces;
  std::vector<std::string> fonts;
  for (const auto& name : names) {
    if (inside_ufo(name)) continue;
    fs::path path(name);
    if (project::has_extension(path, ".designspace")) designspaces.push_back(name);
    // A font file lying directly in a Glyphs source folder belongs to that source and is not
    // counted by itself.
    if (is_font_name(path) && !glyphs_source::is_source(path.parent_path())) fonts.push_back(name);
    // The package is recorded by its folder's path, so the result may name a folder even though
    // only regular files were collected.
    if (path.filename() == "fontinfo.plist" && glyphs_source::is_source(path.parent_path()))
      fonts.push_back(path.parent_path().string());
  }

  std::string holds = archive.string() + ": the archive holds ";
  // The order of these tests sets the precedence. A designspace with two UFOs is a designspace,
  // two UFOs alone are refused, and one UFO beside an .otf is the UFO. Font files count only when
  // there is neither a designspace nor a UFO.
  if (designspaces.size() == 1) return Contents{Holds::kDesignspace, designspaces.front()};
  if (designspaces.size() > 1) return support::fail(holds + "several designspaces");
  if (ufos.size() == 1) return Contents{Holds::kUfo, ufos.front()};
  if (ufos.size() > 1) return support::fail(holds + "several UFOs and no designspace");
  if (fonts.size() == 1) return Contents{Holds::kFont, fonts.front()};
  if (fonts.size() > 1) return support::fail(holds + "several font files");
  return support::fail(holds + "no UFO, designspace or font file");
}

// Unpacks root, which may be a file or a folder, or everything when it is empty. The root's own
// path is stripped: with root src, src/A.ufo/lib.plist lands at A.ufo/lib.plist under the
// destination. Entries elsewhere are not written but are still checked, so a bad one fails the
// call. Files written before a failure stay in place.
support::Status extract(const fs::path& archive, const std::string& root,
                        const fs::path& destination) {
  uint64_t written = 0;
  Visit visit = [&](const std::string& name, bool folder, struct archive* handle) {
    fs::path to;
    if (root.empty()) {
      to = destination / name;
    } else if (name == root) {
      if (folder) return support::Status{};  // the destination itself
      to = destination / fs::path(name).filename();
    } else if (is_under(name, root)) {
      to = destination / name.substr(root.size() + 1);
    } else {
      return support::Status{};
    }
    if (!folder) return write_entry(archive, handle, to, written);
    std::error_code error;
    fs::create_directories(to, error);
    if (error) return support::Status(support::fail(files::error_text(to, error.value())));
    return support::Status{};
  };
  return walk(archive, visit);
}

// Unpacks the folder holding the designspace, or the whole archive when it lies at the top,
// because its masters are found relative to it. The document is given document_name before its
// sources are read.
support::Status extract_family(const fs::path& archive, const Contents& contents,
                               const fs::path& folder, const std::string& document_name) {
  fs::path inside(contents.path);
  if (auto extracted = extract(archive, inside.parent_path().string(), folder); !extracted)
    return extracted;
  fs::path document = folder / document_name;
  if (inside.filename() != document_name) {
    std::error_code error;
    fs::rename(folder / inside.filename(), document, error);
    if (error) return support::fail(files::error_text(document, error.value()));
  }
  auto sources = designspace::read_sources(document);
  if (!sources) return sources.failure();
  for (const auto& source : *sources) {
    // A textual comparison of paths: a master at ../B.ufo gives a relative path beginning with
    // "..", and an empty result means that no relative path exists.
    fs::path relative = source.path.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") {
      return support::fail(archive.string() + ": the master " + source.filename +
                           " lies outside the designspace's folder");
    }
    // Checked on disk after unpacking, so a master that the designspace names but the archive
    // lacks is reported here.
    if (!ufo::looks_like_ufo(source.path)) {
      return support::fail(archive.string() + ": the master " + source.filename +
                           " is not in the archive");
    }
  }
  return {};
}

// The temporary folder is moved into the result along with the path of the font inside it, so the
// two travel together.
support::Result<ExtractedFont> extract_font(const fs::path& archive, const Contents& contents) {
  auto folder = support::TempDir::create("kavlo-zip-");
  if (!folder) return support::fail(folder.error_kind(), archive.string() + ": " + folder.error());
  ExtractedFont font{std::move(*folder), {}};
  font.file = font.folder.path() / fs::path(contents.path).filename();
  // A Glyphs package is a folder, whose entries land inside a folder of the same name.
  fs::path target = font.folder.path();
  // extract() strips the package's own name from its entries. Without this folder, the contents of
  // A.glyphspackage would lie loose in the temporary folder and font.file would name nothing. A
  // single file keeps its name and needs no such step.
  if (project::has_extension(font.file, ".glyphspackage")) {
    std::error_code error;
    if (fs::create_directory(font.file, error); error) {
      return support::fail(files::error_text(font.file, error.value()));
    }
    target = font.file;
  }
  if (auto extracted = extract(archive, contents.path, target); !extracted) {
    return extracted.failure();
  }
  return font;
}

std::string in_archive_terms(std::string text, const fs::path& folder, const fs::path& archive) {
  return files::in_terms_of(std::move(text), folder, archive);
}

}  // namespace kavlo_local::zip_source

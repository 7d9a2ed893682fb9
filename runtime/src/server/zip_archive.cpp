/*
 * Collects the folder's entries, sorts them and streams them through libarchive into one string.
 * `zip_folder` drives the work and calls `add` once per entry, while `append` receives the
 * finished bytes. The first failure ends the run with its message and no partial archive is
 * returned. Each file is held whole in memory while it is added, along with the growing archive.
 */
#include "server/zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "files/files.hpp"

namespace kavlo_local::zip_archive {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
  void operator()(struct archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

la_ssize_t append(struct archive*, void* sink, const void* bytes, size_t size) {
  static_cast<std::string*>(sink)->append(static_cast<const char*>(bytes), size);
  // libarchive reads the result as the number of bytes taken, so the full size reports success.
  return static_cast<la_ssize_t>(size);
}

std::string error_of(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "Could not write the archive.";
}

support::Status add(struct archive* handle, const fs::path& path, const std::string& name,
                    bool folder) {
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry.get(), folder ? 0755 : 0644);
  // The file is read before its header is written, because the header states the size and the data
  // after it must match.
  std::string bytes;
  if (!folder) {
    auto read = files::read(path);
    if (!read) return read.failure();
    bytes = std::move(*read);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  }
  struct stat info {};
  // If `stat` fails, the entry simply goes in without a modification time.
  if (::stat(path.c_str(), &info) == 0) archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
  if (archive_write_header(handle, entry.get()) != ARCHIVE_OK) {
    return support::fail(error_of(handle));
  }
  if (!bytes.empty() && archive_write_data(handle, bytes.data(), bytes.size()) < 0) {
    return support::fail(error_of(handle));
  }
  return {};
}

}  // namespace

support::Result<std::string> zip_folder(const fs::path& folder, const std::string& top) {
  std::vector<std::pair<fs::path, bool>> entries;  // path, is a folder
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
    if (error) break;
    // The status is that of the link itself, so symbolic links count as neither folder nor file
    // and are left out.
    auto status = it->symlink_status(error);
    if (fs::is_directory(status)) entries.emplace_back(it->path(), true);
    if (fs::is_regular_file(status)) entries.emplace_back(it->path(), false);
  }
  // An iterator that cannot open or advance becomes the end iterator, so a failed walk looks like
  // a finished one until this check.
  if (error) return support::fail(files::error_text(folder, error.value()));
  // Paths compare segment by segment, so a folder sorts ahead of what it contains.
  std::sort(entries.begin(), entries.end());

  // Declared before the handle so that it is destroyed after it: freeing an archive that is still
  // open may write to this string.
  std::string zip;
  std::unique_ptr<struct archive, ArchiveFree> handle(archive_write_new());
  if (archive_write_set_format_zip(handle.get()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(handle.get(), 1) != ARCHIVE_OK ||
      archive_write_open(handle.get(), &zip, nullptr, append, nullptr) != ARCHIVE_OK) {
    return support::fail(error_of(handle.get()));
  }
  // The walk does not yield its own root, so the top folder is added by hand.
  if (auto added = add(handle.get(), folder, top + "/", true); !added) {
    return added.failure();
  }
  for (const auto& [path, is_folder] : entries) {
    // With `folder` `/p/Foo` and `top` `Foo`, the folder `/p/Foo/glyphs` is stored as
    // `Foo/glyphs/`; the final slash marks a folder.
    std::string name =
        top + "/" + path.lexically_relative(folder).string() + (is_folder ? "/" : "");
    if (auto added = add(handle.get(), path, name, is_folder); !added) {
      return added.failure();
    }
  }
  // Closing writes the zip's central directory, so the string is not a usable archive before this
  // succeeds.
  if (archive_write_close(handle.get()) != ARCHIVE_OK) return support::fail(error_of(handle.get()));
  return zip;
}

}  // namespace kavlo_local::zip_archive

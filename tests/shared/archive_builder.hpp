/*
 * Turns a list of entry descriptions into the bytes of a gzip-compressed pax tar through
 * libarchive, without touching the disk. Helpers make the ordinary entries; for a hard link, FIFO
 * or device a test fills in the struct itself. Entries are written in list order with their names
 * unchecked, so duplicates and odd paths can be built.
 */
#pragma once

// Builds .tar.gz archives in memory, including entries that no honest packer would write.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

namespace kavlo {

struct ArchiveEntry {
  enum class Kind { kFile, kFolder, kLink, kHardLink, kFifo, kDevice };
  Kind kind = Kind::kFile;
  std::string name;
  std::string content{};  // a file's bytes; a link's or hard link's target
  int perm = 0644;
};

inline ArchiveEntry file(std::string name, std::string content, int perm = 0644) {
  return {ArchiveEntry::Kind::kFile, std::move(name), std::move(content), perm};
}
inline ArchiveEntry folder(std::string name) {
  return {ArchiveEntry::Kind::kFolder, std::move(name), {}, 0755};
}
inline ArchiveEntry link(std::string name, std::string target) {
  return {ArchiveEntry::Kind::kLink, std::move(name), std::move(target), 0777};
}

inline std::string tar_gz(const std::vector<ArchiveEntry>& entries) {
  // libarchive cannot grow this buffer, so the compressed archive has to fit in 64 MiB.
  std::string out(64 * 1024 * 1024, '\0');
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.perm);
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size belongs to the tar header, which precedes the data, so it is set before the
        // header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Kind::kLink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Kind::kHardLink:
        // A hard link is a regular file entry with a target; it gets no size and no data.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Kind::kFifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      case ArchiveEntry::Kind::kDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    archive_write_header(writer, entry);
    if (e.kind == ArchiveEntry::Kind::kFile && !e.content.empty()) {
      archive_write_data(writer, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  // Closing flushes what gzip still holds, so `used` is final only now; the rest of the buffer is
  // cut off.
  out.resize(used);
  return out;
}

}  // namespace kavlo

#include "update/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fd.hpp"

namespace kavlo::update {

namespace {

using support::fail;
using support::Result;
using support::Status;
using support::UniqueFd;

// Far beyond any release; a hostile archive cannot fill the disk or run forever.
constexpr std::size_t kMaxEntries = 200'000;
constexpr std::uint64_t kMaxBytes = 4ull * 1024 * 1024 * 1024;
// A release compresses to about a third; a signed archive that unpacks to far more than its
// download is no release, and must not fill the disk beside the bundle before it is refused.
constexpr std::uint64_t kMaxExpansion = 8;
constexpr const char* kTooLarge = "The archive unpacks to more than it may";
constexpr const char* kNoRoom = "There is not enough free space to unpack the update";

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The name's components without "." and empty ones; fails on an absolute name or "..".
Result<std::vector<std::string>> components_of(std::string_view name) {
  if (name.empty()) return fail("The archive has an entry without a name");
  if (name.front() == '/')
    return fail("The archive entry " + in_quotes(name) + " has an absolute name");
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty components and "." are dropped, so "a//./b/" gives "a" and "b". A name made up of these
  // alone gives an empty list, which unpack() skips.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return fail("The archive entry " + in_quotes(name) + " leaves its folder");
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// A link stays inside the top-level folder when its target is relative, climbs no higher than
// that folder through real folders (entries are never written through links), and then only
// descends, so that whatever links it meets on the way down were checked the same way.
bool link_stays_inside(const std::vector<std::string>& link, std::string_view target) {
  // `link` must have at least two components, or the subtraction below would wrap around. unpack()
  // ensures this by refusing a top-level entry that is not a folder. For the link "app/lib/x" the
  // depth is 1, so "../y" is accepted and "../../y" is not.
  if (target.empty() || target.front() == '/') return false;
  // Folders between the top-level folder and the link: how high the target may climb.
  std::size_t depth = link.size() - 2;
  bool descending = false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      // A ".." after a named component is refused even where it looks harmless, as in "a/../b": if
      // "a" is itself a link, the system would climb from that link's target and the depth count
      // would be wrong.
      if (descending || depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      descending = true;
    }
    start = end + 1;
  }
  return true;
}

// Opens (creating where missing) the folders leading to the entry, never through a link.
Result<UniqueFd> open_parent(const UniqueFd& root, const std::vector<std::string>& parts,
                             std::string_view name) {
  // Works on a duplicate, so `root` stays open for the entries that follow.
  UniqueFd dir(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
  if (!dir) return fail(support::os_error_text(errno));
  // Stops before the last component, which the caller creates itself.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // An existing name is accepted for now, since earlier entries often share folders; the open
    // that follows decides whether it is a real folder.
    if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return fail(support::os_error_text(errno));
    }
    UniqueFd next(
        ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // O_NOFOLLOW makes the open fail on a symbolic link. A regular file in the place of a folder
      // also gives ENOTDIR and gets the same message.
      if (errno == ELOOP || errno == ENOTDIR) {
        return fail("The archive entry " + in_quotes(name) + " would be written through a link");
      }
      return fail(support::os_error_text(errno));
    }
    dir = std::move(next);
  }
  return dir;
}

Status write_entry(archive* reader, archive_entry* entry, const UniqueFd& parent,
                   const std::string& leaf, std::string_view name, std::uint64_t limit,
                   std::uint64_t& total) {
  const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
  if (archive_entry_size(entry) < 0 ||
      static_cast<std::uint64_t>(archive_entry_size(entry)) > limit) {
    return fail(kTooLarge);
  }
  UniqueFd file(::openat(parent.get(), leaf.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    if (errno == EEXIST) return fail("The archive entry " + in_quotes(name) + " appears twice");
    return fail(support::os_error_text(errno));
  }
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return fail(archive_error_string(reader));
    total += size;
    if (total > limit) return fail(kTooLarge);
    // Sparse entries come as blocks at offsets; the gaps read back as zeros.
    if (::lseek(file.get(), offset, SEEK_SET) < 0) return fail(support::os_error_text(errno));
    if (auto written = support::write_all(file, {static_cast<const char*>(block), size});
        !written) {
      return written;
    }
  }
  // A sparse file may end in a hole, which no block covers.
  const off_t length = archive_entry_size_is_set(entry) ? archive_entry_size(entry)
                                                        : ::lseek(file.get(), 0, SEEK_CUR);
  if (::ftruncate(file.get(), length) != 0 || ::fchmod(file.get(), mode) != 0) {
    return fail(support::os_error_text(errno));
  }
  return {};
}

using Reader = std::unique_ptr<archive, ArchiveDeleter>;

Result<Reader> open_reader(std::string_view bytes) {
  Reader reader(archive_read_new());
  if (!reader) return fail("The archive reader could not be created");
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail(archive_error_string(a));
  }
  return reader;
}

// What the archive's entries say they hold, from their headers alone.
Result<std::uint64_t> declared_size(std::string_view bytes) {
  auto reader = open_reader(bytes);
  if (!reader) return reader.failure();
  std::uint64_t total = 0;
  std::size_t entries = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(reader->get(), &entry);
    if (status == ARCHIVE_EOF) return total;
    if (status != ARCHIVE_OK) return fail(archive_error_string(reader->get()));
    if (++entries > kMaxEntries) return fail("The archive has too many entries");
    if (archive_entry_size(entry) > 0) {
      total += static_cast<std::uint64_t>(archive_entry_size(entry));
    }
  }
}

}  // namespace

Result<std::filesystem::path> unpack(std::string_view bytes, const std::filesystem::path& into) {
  UniqueFd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return fail(support::os_error_text(errno));
  const std::uint64_t limit = std::min<std::uint64_t>(kMaxBytes, kMaxExpansion * bytes.size());
  // Refused before anything is written: what the headers claim, and the room for it.
  auto declared = declared_size(bytes);
  if (!declared) return declared.failure();
  if (*declared > limit) return fail(kTooLarge);
  struct statvfs disk {};
  if (::fstatvfs(root.get(), &disk) == 0 &&
      static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < *declared) {
    return fail(kNoRoom);
  }
  auto reader = open_reader(bytes);
  if (!reader) return reader.failure();
  archive* a = reader->get();
  std::optional<std::string> top;
  std::size_t entries = 0;
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return fail(archive_error_string(a));
    if (++entries > kMaxEntries) return fail("The archive has too many entries");
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    auto parts = components_of(name);
    if (!parts) return parts.failure();
    if (parts->empty()) continue;  // "." or "./": the folder unpacked into
    if (!top) top = (*parts)[0];
    if ((*parts)[0] != *top) return fail("The archive holds more than one top-level entry");

    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry)) {
      return fail("The archive entry " + in_quotes(name) + " is a hard link");
    }
    if (parts->size() == 1 && type != AE_IFDIR) {
      return fail("The archive's top-level entry is not a folder");
    }
    auto parent = open_parent(root, *parts, name);
    if (!parent) return parent.failure();
    const std::string& leaf = parts->back();
    if (type == AE_IFDIR) {
      if (::mkdirat(parent->get(), leaf.c_str(), 0755) != 0) {
        struct stat existing {};
        if (errno != EEXIST ||
            ::fstatat(parent->get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(existing.st_mode)) {
          return fail("The archive entry " + in_quotes(name) + " appears twice");
        }
      }
    } else if (type == AE_IFREG) {
      if (auto written = write_entry(a, entry, *parent, leaf, name, limit, total); !written) {
        return written.failure();
      }
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*parts, target)) {
        return fail("The archive entry " + in_quotes(name) + " links outside its folder");
      }
      if (::symlinkat(target, parent->get(), leaf.c_str()) != 0) {
        if (errno == EEXIST) return fail("The archive entry " + in_quotes(name) + " appears twice");
        return fail(support::os_error_text(errno));
      }
    } else {
      return fail("The archive entry " + in_quotes(name) + " is a device or special file");
    }
  }
  if (!top) return fail("The archive is empty");
  return into / *top;
}

}  // namespace kavlo::update

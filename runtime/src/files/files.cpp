/*
 * Reads, writes, copies and moves files and folders, returning failures as text that names the
 * path. To publish a folder, a caller gets an empty one from staging_folder_for, fills it and
 * hands it to place, which flushes it, renames it onto the target and then syncs the parent, in
 * that order. Staging happens in the target's own parent, so the move can be a rename instead of a
 * copy. The owner tag in a staging folder's name is what later lets remove_abandoned recognise it.
 */
#include "files/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "support/atomic_file.hpp"
#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/owner_record.hpp"
#include "support/utf8.hpp"

namespace kavlo_local::files {

std::string error_text(const fs::path& path, int error_number) {
  return path_error(path, support::os_error_text(error_number));
}

std::string path_error(const fs::path& path, std::string_view text) {
  return path.string() + ": " + std::string(text);
}

Result<std::string> read(const fs::path& path) {
  auto bytes = support::read_file(path);
  // The error kind is passed on unchanged, so a caller can still tell failures apart after the
  // path is added to the text.
  if (!bytes) return support::fail(bytes.error_kind(), path_error(path, bytes.error()));
  return bytes;
}

Status write(const fs::path& path, std::string_view bytes) {
  // O_TRUNC empties an existing file at once, so a failure after this point leaves it short or
  // empty.
  support::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return support::fail(error_text(path, errno));
  if (auto written = support::write_all(fd, bytes); !written) {
    return support::fail(written.error_kind(), path_error(path, written.error()));
  }
  // Some file systems report a failed write only at close, so its result counts too. release()
  // gives up ownership first, which keeps the destructor from closing the same descriptor again.
  if (::close(fd.release()) != 0) return support::fail(error_text(path, errno));
  return {};
}

Status replace(const fs::path& path, std::string_view bytes) {
  // A bare file name such as "a.txt" has an empty parent path, which stands for the current
  // folder.
  fs::path folder = path.parent_path();
  // Every failure names the file being replaced, the failed rename included.
  auto replaced =
      support::replace_file(folder.empty() ? "." : folder, path, bytes, std::nullopt, "");
  if (!replaced) return support::fail(replaced.error_kind(), path_error(path, replaced.error()));
  return {};
}

namespace {

constexpr std::string_view kStagingMark = ".kavlo-";
constexpr size_t kStagingRandomLength = 6;  // mkdtemp's "XXXXXX"
constexpr size_t kMaxNameLength = 255;

// The owner of a staging folder named "." + target + ".kavlo-" + owner tag + six characters.
std::optional<support::Owner> staging_owner(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  // The last mark counts, so a target whose own name contains the mark still parses. In
  // ".Font.ufo.kavlo-" plus tag and six characters, the mark is at 9 and the tag starts at 9 + 7 =
  // 16. A mark at 0 means there is no leading dot of its own, so the name is not ours.
  size_t mark = name.rfind(kStagingMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  return support::tagged_owner(name, mark + kStagingMark.size(), kStagingRandomLength);
}

}  // namespace

Result<fs::path> staging_folder_for(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  remove_abandoned(parent);
  std::string tail = std::string(kStagingMark) + support::owner_tag() + "XXXXXX";
  // Only the target's part is shortened when the name would pass 255 bytes; the leading dot and
  // the tail must survive whole, or staging_owner could not read the owner back.
  std::string name = "." +
                     std::string(support::utf8_prefix(target.filename().string(),
                                                      kMaxNameLength - 1 - tail.size())) +
                     tail;
  std::string pattern = (parent / name).string();
  // mkdtemp writes the six characters into pattern itself and creates the folder with mode 0700.
  // The chmod widens that, because the folder keeps its mode when it becomes the target.
  if (::mkdtemp(pattern.data()) == nullptr) return support::fail(error_text(parent, errno));
  ::chmod(pattern.c_str(), 0755);
  return fs::path(pattern);
}

void remove_abandoned(const fs::path& folder) {
  support::remove_left_behind(folder, support::Leftover::kFolder, staging_owner);
  support::remove_abandoned_temporaries(folder);
}

std::string in_terms_of(std::string text, const fs::path& from, const fs::path& to) {
  const std::string old_text = from.string();
  const std::string new_text = to.string();
  // An empty search text matches at every position, so the loop below would not end.
  if (old_text.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains the old text is
  // not replaced again: "a" to "a-b" turns "a c" into "a-b c" and stops.
  for (size_t at = text.find(old_text); at != std::string::npos;
       at = text.find(old_text, at + new_text.size())) {
    text.replace(at, old_text.size(), new_text);
  }
  return text;
}

namespace {

// Everything written into the staged folder reaches the disk before it takes the target's
// name, so that a power loss leaves one whole copy or the other. One flush of the file system
// costs far less than a sync of every file and folder in a large font.
Status flush_staged(const fs::path& staged) {
  support::UniqueFd fd(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return support::fail(error_text(staged, errno));
  // syncfs flushes the whole file system that holds the descriptor, so opening the top folder is
  // enough to cover everything below it.
  if (::syncfs(fd.get()) != 0) return support::fail(error_text(staged, errno));
  return {};
}

Status rename_staged(const fs::path& staged, const fs::path& target, Placement placement) {
  unsigned flags = placement == Placement::kMustBeNew ? RENAME_NOREPLACE : RENAME_EXCHANGE;
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), flags) == 0) return {};
  // EINVAL is how a file system rejects a flag it lacks, and ENOSYS how a kernel without the call
  // answers. Other errors are real failures, such as EEXIST for a taken name or ENOENT when there
  // is nothing to exchange with.
  if (errno != EINVAL && errno != ENOSYS) return support::fail(error_text(target, errno));

  // File systems without atomic rename flags: check, then rename, accepting the small window.
  std::error_code error;
  if (placement == Placement::kMustBeNew) {
    // symlink_status does not follow links, so a dangling link at the target counts as existing.
    // The check is needed because a plain rename silently replaces an empty folder.
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found) {
      return support::fail(error_text(target, EEXIST));
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
      return support::fail(error_text(target, errno));
    }
    return {};
  }
  // The exchange is imitated in three renames: target to aside, staged to target, aside to staged.
  // The end state matches RENAME_EXCHANGE, with the old folder at `staged`.
  fs::path aside = staged.string() + "-old";
  if (::rename(target.c_str(), aside.c_str()) != 0) return support::fail(error_text(target, errno));
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    // Saved before the old folder is put back, since that rename may overwrite errno.
    int error_number = errno;
    ::rename(aside.c_str(), target.c_str());
    return support::fail(error_text(target, error_number));
  }
  // The new folder is already in place here, so a failed last step still counts as success; the
  // old copy is then deleted instead of being left at `staged`.
  if (::rename(aside.c_str(), staged.c_str()) != 0) remove_quietly(aside);
  return {};
}

}  // namespace

Status place(const fs::path& staged, const fs::path& target, Placement placement) {
  if (auto flushed = flush_staged(staged); !flushed) return flushed;
  if (auto renamed = rename_staged(staged, target, placement); !renamed) return renamed;
  // The new name is durable before the caller deletes the copy it replaced.
  fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (auto synced = support::sync_folder(parent); !synced) {
    return support::fail(synced.error_kind(), path_error(target, synced.error()));
  }
  return {};
}

namespace {

Status copy_entries(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // Links are looked at, not followed, so they fall through to the silent success below like other
  // special files.
  auto status = fs::symlink_status(from, error);
  if (error) return support::fail(error_text(from, error.value()));
  if (fs::is_regular_file(status)) {
    // With copy_options::none an existing destination file is an error, not overwritten.
    if (!fs::copy_file(from, to, fs::copy_options::none, error)) {
      return support::fail(error_text(to, error.value()));
    }
    return {};
  }
  if (!fs::is_directory(status)) return {};
  // create_directory returns false without an error when the folder already exists, so copying
  // into an existing folder is allowed.
  if (!fs::create_directory(to, error) && error)
    return support::fail(error_text(to, error.value()));
  // A failed increment turns the iterator into the end iterator, which ends the loop normally; the
  // check after the loop is what reports it.
  for (fs::directory_iterator it(from, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (auto copied = copy_entries(it->path(), to / it->path().filename()); !copied) return copied;
  }
  if (error) return support::fail(error_text(from, error.value()));
  return {};
}

}  // namespace

bool within(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  // weakly_canonical resolves the part that exists and keeps the rest, so a destination not yet
  // created can be tested.
  fs::path resolved = fs::weakly_canonical(path, error);
  fs::path base = fs::weakly_canonical(folder, error);
  if (error) return false;
  // Paths are compared component by component, not as text: "/a/foobar" is not within "/a/foo",
  // while "/a/foo" is within itself.
  auto [mismatch, unused] =
      std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  return mismatch == base.end();
}

std::string into_itself(const fs::path& from, const fs::path& to) {
  return "cannot copy " + from.string() + " into itself at " + to.string();
}

Status copy_tree(const fs::path& from, const fs::path& to) {
  // A copy placed inside its own source would keep copying itself.
  if (within(to, from)) return support::fail(into_itself(from, to));
  return copy_entries(from, to);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

Result<fs::path> executable_folder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return support::fail(error_text("/proc/self/exe", error.value()));
  return self.parent_path();
}

}  // namespace kavlo_local::files

#include "support/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/owner_record.hpp"

namespace support {

namespace {

namespace fs = std::filesystem;

// Holds the owner's text and a line end.
constexpr const char* kOwnerFile = ".owner";
constexpr std::size_t kRandomSuffixLength = 6;  // mkdtemp's "XXXXXX"

// A folder this user made private, as mkdtemp does, and that nobody else can have filled.
bool is_private_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == 0700;
}

}  // namespace

Result<TempDir> TempDir::create(std::string_view prefix) {
  if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
    return os_error(EINVAL);
  }
  std::error_code error;
  fs::path parent = fs::temp_directory_path(error);
  if (error) return os_error(error.value());
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return os_error(errno);
  return TempDir(fs::path(pattern));
}

Result<TempDir> TempDir::create_owned(std::string_view prefix) {
  auto dir = create(prefix);
  if (!dir) return dir;
  // Without a record (no /proc, a full disk) the folder still serves; it is only never
  // recognised as abandoned, which is the safe side.
  if (auto owner = this_process()) {
    (void)write_file(dir->path() / kOwnerFile, owner_text(*owner, ' ') + "\n");
  }
  return dir;
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    m_path = std::exchange(other.m_path, {});
  }
  return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() {
  if (m_path.empty()) return;
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
  m_path.clear();
}

void remove_abandoned(std::string_view prefix) {
  if (prefix.empty() || prefix.find('/') != std::string_view::npos) return;
  std::error_code error;
  const fs::path parent = fs::temp_directory_path(error);
  if (error) return;
  for (fs::directory_iterator entry(parent, error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path& path = entry->path();
    const std::string name = path.filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kRandomSuffixLength) continue;
    if (!is_private_folder(path)) continue;
    auto text = read_own_file(path / kOwnerFile);
    if (!text) continue;
    std::string_view record = *text;
    if (!record.ends_with('\n')) continue;
    auto owner = parse_owner(record.substr(0, record.size() - 1), ' ');
    if (!owner || !has_ended(*owner)) continue;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace support

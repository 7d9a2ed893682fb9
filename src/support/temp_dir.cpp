#include "support/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "support/fd.hpp"
#include "support/files.hpp"

namespace support {

namespace {

namespace fs = std::filesystem;

// Holds "<process id> <start time>": a process id alone could by now name another process.
constexpr const char* kOwnerFile = ".owner";
constexpr std::size_t kRandomSuffixLength = 6;  // mkdtemp's "XXXXXX"

struct Owner {
  pid_t pid = 0;
  unsigned long long start_time = 0;  // in clock ticks since boot, as /proc tells it
  bool operator==(const Owner&) const = default;
};

std::optional<unsigned long long> number(std::string_view text) {
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The start time of a running process; nothing once it has ended (a zombie has ended).
std::optional<unsigned long long> start_time_of(pid_t pid) {
  auto stat = read_own_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // The command name in parentheses may hold spaces and parentheses itself.
  const auto name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(name_end + 1);
  // Fields from the third (state) on; the start time is the 22nd.
  constexpr int kStateField = 3;
  constexpr int kStartTimeField = 22;
  for (int field = kStateField;; ++field) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string_view value = rest.substr(0, rest.find(' '));
    if (value.empty()) return std::nullopt;
    if (field == kStateField && (value == "Z" || value == "X")) return std::nullopt;
    if (field == kStartTimeField) return number(value);
    rest.remove_prefix(value.size());
  }
}

std::string owner_text(const Owner& owner) {
  return std::to_string(owner.pid) + " " + std::to_string(owner.start_time) + "\n";
}

std::optional<Owner> parse_owner(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto pid = number(text.substr(0, space));
  auto start = number(text.substr(space + 1));
  if (!pid || !start || *pid == 0 || *pid > static_cast<unsigned long long>(INT32_MAX)) {
    return std::nullopt;
  }
  return Owner{static_cast<pid_t>(*pid), *start};
}

// A folder this user made private, as mkdtemp does, and that nobody else can have filled.
bool is_private_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == 0700;
}

}  // namespace

Result<TempDir> TempDir::create(std::string_view prefix) {
  if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
    return fail(os_error_text(EINVAL));
  }
  std::error_code error;
  fs::path parent = fs::temp_directory_path(error);
  if (error) return fail(os_error_text(error.value()));
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return fail(os_error_text(errno));
  return TempDir(fs::path(pattern));
}

Result<TempDir> TempDir::create_owned(std::string_view prefix) {
  auto dir = create(prefix);
  if (!dir) return dir;
  // Without a record (no /proc, a full disk) the folder still serves; it is only never
  // recognised as abandoned, which is the safe side.
  if (auto start = start_time_of(::getpid())) {
    (void)write_file(dir->path() / kOwnerFile, owner_text({::getpid(), *start}));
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
    auto owner = parse_owner(*text);
    if (!owner || start_time_of(owner->pid) == owner->start_time) continue;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace support

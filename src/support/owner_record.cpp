#include "support/owner_record.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

#include "support/files.hpp"

namespace support {

namespace {

std::optional<unsigned long long> number(std::string_view text) {
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The start time of a running process; nothing once it has ended.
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

}  // namespace

std::optional<Owner> this_process() {
  auto start = start_time_of(::getpid());
  if (!start) return std::nullopt;
  return Owner{::getpid(), *start};
}

bool has_ended(const Owner& owner) { return start_time_of(owner.pid) != owner.start_time; }

std::string owner_text(const Owner& owner, char separator) {
  return std::to_string(owner.pid) + separator + std::to_string(owner.start_time);
}

std::optional<Owner> parse_owner(std::string_view text, char separator) {
  const auto split = text.find(separator);
  if (split == std::string_view::npos) return std::nullopt;
  auto pid = number(text.substr(0, split));
  auto start = number(text.substr(split + 1));
  if (!pid || !start || *pid == 0 || *pid > static_cast<unsigned long long>(INT32_MAX)) {
    return std::nullopt;
  }
  return Owner{static_cast<pid_t>(*pid), *start};
}

std::string owner_tag() {
  auto owner = this_process();
  return owner ? owner_text(*owner, '-') + "-" : std::string();
}

std::optional<Owner> tagged_owner(std::string_view name, std::size_t at,
                                  std::size_t random_length) {
  if (name.size() < at + random_length + 1) return std::nullopt;
  std::string_view tag = name.substr(at, name.size() - at - random_length);
  if (!tag.ends_with('-')) return std::nullopt;
  return parse_owner(tag.substr(0, tag.size() - 1), '-');
}

void remove_left_behind(
    const std::filesystem::path& folder, Leftover kind,
    const std::function<std::optional<Owner>(std::string_view)>& owner_in_name) {
  namespace fs = std::filesystem;
  // Read with readdir rather than a directory_iterator: this runs before every replaced file, and
  // a glyph folder holds thousands of names, of which only the few that name an owner are looked at
  // further.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    auto owner = owner_in_name(entry->d_name);
    if (!owner || !has_ended(*owner)) continue;
    const fs::path path = folder / entry->d_name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    if (kind == Leftover::kFile && S_ISREG(info.st_mode)) fs::remove(path, ignored);
    if (kind == Leftover::kFolder && S_ISDIR(info.st_mode)) fs::remove_all(path, ignored);
  }
}

}  // namespace support

#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace support {

// A new private folder (mode 0700) in the system's temporary directory, removed with all its
// contents when its owner goes away. Removal errors are ignored. A moved-from TempDir owns
// nothing and has an empty path.
class TempDir {
 public:
  // The folder's name is `prefix` followed by six random characters.
  static Result<TempDir> create(std::string_view prefix);

  // Like create(), with a record of this process in the folder, so that a later run can tell
  // that the folder was left behind by a process that is gone (see remove_abandoned). A record
  // that cannot be written leaves the folder unrecognisable as abandoned, not the call failed.
  static Result<TempDir> create_owned(std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return m_path; }

 private:
  explicit TempDir(std::filesystem::path path) : m_path(std::move(path)) {}
  void remove();

  std::filesystem::path m_path;
};

// Removes the folders that create_owned() made with `prefix` in the system's temporary
// directory for a process that has ended, as a killed program leaves them. Nothing else is
// touched: a folder without a readable owner record, one not private to this user, and one
// whose process still runs all stay.
void remove_abandoned(std::string_view prefix);

}  // namespace support

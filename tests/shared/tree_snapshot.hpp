#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace support::testing {

// Every entry under a folder with its kind, mode and content (a link's target), to show that a
// refused operation changed nothing.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    std::string value = std::to_string(info.st_mode) + ":";
    if (S_ISREG(info.st_mode)) value += support::read_file(it->path()).value();
    if (S_ISLNK(info.st_mode)) value += std::filesystem::read_symlink(it->path()).string();
    entries[std::filesystem::relative(it->path(), root).string()] = value;
  }
  return entries;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace support::testing

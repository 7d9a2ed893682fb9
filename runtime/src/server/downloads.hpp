#pragma once

// Prepared files waiting for the shell to fetch them with GET api/download/<token>. A token is
// 27 characters of the base64url alphabet (160 random bits), valid for one download within
// its lifetime. Tokens are never logged.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace kavlo_local::downloads {

struct File {
  std::string bytes;
  std::string content_type;
  std::string file_name;
};

class Store {
 public:
  // Keeps the file and returns its token.
  support::Result<std::string> add(File file);

  // The file of a valid token, which is then used up.
  std::optional<File> take(const std::string& token);

 private:
  struct Entry {
    File file;
    std::chrono::steady_clock::time_point expiry;
  };
  void drop_expired(std::chrono::steady_clock::time_point now);

  std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
};

}  // namespace kavlo_local::downloads

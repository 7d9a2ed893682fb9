#pragma once

// The runtime's command lines (their flags are support/runtime_protocol.hpp's):
//   session:    [--open-existing] [--destination TOKEN] [--charset ID] [--import-file PATH]
//               --project PATH --port PORT [--parent-stdin]
//   inspection: --inspect-import PATH
//   cloud:      --cloud-login | --cloud-refresh | --cloud-logout

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace kavlo_local::options {

struct Session {
  bool open_existing = false;
  std::optional<std::string> destination;
  std::optional<std::string> charset;
  std::optional<std::filesystem::path> import_file;
  std::filesystem::path project;
  uint16_t port = 0;
  bool parent_stdin = false;
};

struct Inspection {
  std::filesystem::path source;
};

enum class CloudRun { kLogin, kRefresh, kLogout };

// Exactly one of the members is set.
struct Options {
  std::optional<Session> session;
  std::optional<Inspection> inspection;
  std::optional<CloudRun> cloud;
};

support::Result<Options> parse(const std::vector<std::string>& arguments);

// The command lines above, for a person who gave another.
std::string usage();

}  // namespace kavlo_local::options

#pragma once

// The command line of kavlo-cloud-dev.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud_dev/server.hpp"
#include "support/result.hpp"

namespace cloud_dev::options {

// The address `make cloud-dev` serves on: fixed, so that the site a signed-in runtime
// remembers stays the same from one start to the next.
inline constexpr int kDefaultPort = 43211;

enum class Mode { kServe, kAddUser, kHelp };

struct Options {
  Mode mode = Mode::kServe;
  std::filesystem::path data;
  server::Listen listen{"127.0.0.1", kDefaultPort};
  std::optional<server::Tls> tls;
  std::int64_t token_lifetime = 3600;
  std::optional<std::filesystem::path> site_file;
  std::string user;  // --add-user
};

// The options of `arguments` (without the program name). The error says what is wrong.
support::Result<Options> parse(const std::vector<std::string>& arguments);

std::string usage();

}  // namespace cloud_dev::options

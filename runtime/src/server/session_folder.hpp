#pragma once

// The shell's temporary folder of this session, known from the family file's path in the
// environment. The runtime writes the family's sources there and reads the family file and the
// one-time duplicate tickets that the shell leaves there (support/runtime_protocol.hpp).

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace kavlo_local::session_folder {

struct Session {
  std::filesystem::path family_file;
  std::filesystem::path folder() const { return family_file.parent_path(); }
};

// None when the runtime was started without a session (by hand, for instance).
std::optional<Session> from_environment();

support::Status write_sources(const Session& session, const nlohmann::json& sources);

// The folder chosen for a new family, or none while the shell has not written one.
support::Result<std::optional<std::filesystem::path>> family_folder(const Session& session);

// The destination written into the ticket file of that name: the ticket prefix and ASCII
// letters or digits.
support::Result<std::filesystem::path> ticket_destination(const Session& session,
                                                          const std::string& ticket);

}  // namespace kavlo_local::session_folder

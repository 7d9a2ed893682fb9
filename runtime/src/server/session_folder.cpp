/*
 * Finds the session folder through one environment variable and exchanges small files with the
 * shell in it. `from_environment` yields the `Session` that the other functions take, and they
 * derive their paths from it on each call, with nothing cached. A ticket name is checked before it
 * becomes part of a path.
 */
#include "server/session_folder.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "files/files.hpp"
#include "support/runtime_protocol.hpp"

namespace kavlo_local::session_folder {

namespace fs = std::filesystem;
namespace protocol = support::runtime_protocol;

namespace {

using protocol::kTicketPrefix;
using protocol::kTicketRandomLength;

bool valid_ticket(const std::string& ticket) {
  // Checking the size first keeps the iterator arithmetic below in range. Allowing just letters
  // and digits after the prefix keeps separators and dots out of that part of the file name.
  if (ticket.size() != kTicketPrefix.size() + kTicketRandomLength) return false;
  if (ticket.compare(0, kTicketPrefix.size(), kTicketPrefix) != 0) return false;
  return std::all_of(ticket.begin() + static_cast<long>(kTicketPrefix.size()), ticket.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

std::optional<Session> from_environment() {
  const char* value = std::getenv(protocol::kFamilyVariable);
  if (!value || !*value) return std::nullopt;
  return Session{fs::path(value)};
}

support::Status write_sources(const Session& session, const nlohmann::json& sources) {
  return files::replace(session.folder() / protocol::kSourcesFile, sources.dump());
}

support::Result<std::optional<fs::path>> family_folder(const Session& session) {
  std::error_code error;
  // A missing file and an empty one both mean that no folder is chosen yet, which is a success
  // without a value; a file that cannot be read is a failure.
  if (!fs::exists(session.family_file, error)) return std::optional<fs::path>();
  auto text = files::read(session.family_file);
  if (!text) return text.failure();
  if (text->empty()) return std::optional<fs::path>();
  return std::optional<fs::path>(fs::path(*text));
}

support::Result<fs::path> ticket_destination(const Session& session, const std::string& ticket) {
  if (!valid_ticket(ticket)) return support::fail("Invalid ticket");
  auto text = files::read(session.folder() / ticket);
  if (!text) return support::fail("Unknown ticket");
  fs::path destination(*text);
  // `/a/Family` is accepted; `Family` is relative, and `/a/` has no last name to create, so both
  // are refused.
  if (!destination.is_absolute() || destination.filename().empty()) {
    return support::fail("The ticket names no usable destination.");
  }
  return destination;
}

}  // namespace kavlo_local::session_folder

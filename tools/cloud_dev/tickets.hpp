#pragma once

// Single-use tickets: an export ticket lets its user download one font of one project within
// five minutes; a cable ticket opens one websocket on one project within a minute. Only hashes
// are stored, and a ticket is deleted when it is used. Each function runs its own transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_dev/store.hpp"
#include "support/result.hpp"

namespace cloud_dev::tickets {

// Lifetimes in seconds.
inline constexpr std::int64_t kExportLifetime = 5 * 60;
inline constexpr std::int64_t kCableLifetime = 60;

support::Result<std::string> issue_export(store::Connection& db, std::int64_t user_id,
                                          std::int64_t project_id, std::string_view format);

support::Result<std::string> issue_cable(store::Connection& db, std::int64_t user_id,
                                         std::int64_t project_id);

struct Export {
  std::int64_t project_id = 0;
  std::string format;
};

// Uses up an export ticket that this user holds for the project with that uid; nothing when
// the ticket is unknown, used, expired, someone else's or for another project, or when the
// user is no longer a member of the project.
support::Result<std::optional<Export>> take_export(store::Connection& db, std::int64_t user_id,
                                                   std::string_view uid, std::string_view ticket);

// Uses up a cable ticket; the uid of its project.
support::Result<std::optional<std::string>> take_cable(store::Connection& db,
                                                       std::string_view ticket);

}  // namespace cloud_dev::tickets

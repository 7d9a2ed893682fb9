#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace support {

// How the temporary files of replace_file begin, so that a watcher of the folder can pass them by.
inline constexpr std::string_view kTemporaryPrefix = ".kavlo-tmp-";
inline constexpr const char* kPersistFailed = "failed to persist temporary file: ";
// Said before the system's text when the new content is in place but the folder's sync failed.
inline constexpr const char* kNotDurable = "it is in place, but it may not survive a power loss: ";

// Puts `bytes` at `destination` so that it only ever holds a whole file: they go to a new
// hidden file (".kavlo-tmp-", its owner and six random characters) in `folder`, which must be the
// destination's folder, are flushed to stable storage, and one rename replaces whatever was at
// `destination`. The new file keeps the replaced file's permissions, or has exactly `mode` when one
// is given (a private file then stays private even where the one it replaces was opened up). When
// `destination` is a symbolic link, the link stays and the file it leads to is replaced the same
// way, from its own folder. The temporary file outlives the call only when the process is killed;
// the next call for that folder removes it (remove_abandoned_temporaries). Errors are the operating
// system's text; a failed rename is reported after `rename_failed` (callers that name the file
// themselves pass ""), a failed sync of the folder after kNotDurable.
Status replace_file(const std::filesystem::path& folder, const std::filesystem::path& destination,
                    std::string_view bytes, std::optional<mode_t> mode = std::nullopt,
                    std::string_view rename_failed = kPersistFailed);

// Makes renames inside `folder` durable. A file system that cannot sync a folder at all is no
// failure; any other is reported after kNotDurable (what was renamed is in place either way).
[[nodiscard]] Status sync_folder(const std::filesystem::path& folder);

// Removes the temporary files that replace_file calls of processes that have since ended (a
// kill, a power loss) left in `folder`. Files of running processes and of other users stay.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

}  // namespace support

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace support {

inline constexpr const char* kPersistFailed = "failed to persist temporary file: ";

// Puts `bytes` at `destination` so that it only ever holds a whole file: they go to a new
// hidden file (".tmp" and six random characters) in `folder`, which must be the destination's
// folder, are flushed to stable storage, and one rename replaces whatever was at `destination`.
// The new file keeps the replaced file's permissions, or has exactly `mode` when one is given
// (a private file then stays private even where the one it replaces was opened up). When
// `destination` is a symbolic link, the link stays and the file it leads to is replaced the same
// way, from its own folder. The temporary file never outlives the call. Errors are the operating
// system's text; a failed rename is reported after kPersistFailed.
Status replace_file(const std::filesystem::path& folder, const std::filesystem::path& destination,
                    std::string_view bytes, std::optional<mode_t> mode = std::nullopt);

// Makes renames inside `folder` durable. Some file systems cannot sync a folder; what was
// renamed is in place by then either way, so a failure here is not reported.
void sync_folder(const std::filesystem::path& folder);

}  // namespace support

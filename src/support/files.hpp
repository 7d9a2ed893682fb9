#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

// The whole content of a file. The error is the operating system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// Far more than any file the shell reads with read_own_file ever holds.
inline constexpr std::size_t kOwnFileLimit = 16 * 1024 * 1024;

// Like read_file, for a file that this program or a runtime wrote, in a folder others may
// write to: the file must be a regular one reached without a final symbolic link and at most
// kOwnFileLimit bytes long, so that a link, a pipe or a device put in its place is neither
// followed, nor opened, nor waited on, and a huge file is not taken in. The error is the
// operating system's text ("File too large" beyond the limit).
Result<std::string> read_own_file(const std::filesystem::path& path);

// Creates or truncates `path` and writes `content` into it. Not atomic: for files the user
// chose, write a temporary file beside the destination and rename it over.
Status write_file(const std::filesystem::path& path, std::string_view content);

// `length` characters drawn uniformly from ASCII letters and digits by the system's
// cryptographic generator, for names nobody can predict.
std::string random_name(std::size_t length);

}  // namespace support

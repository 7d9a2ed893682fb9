#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace kavlo::update {

// Unpacks a gzip-compressed tar archive, held in memory, into the empty folder `into`. Every
// entry must lie in one top-level folder, whose path is returned. Refused: absolute names,
// ".." components, hard links, links whose target leaves the top-level folder, devices, pipes
// and sockets, an entry written through a link, an entry that appears twice. Files keep their
// executable bits and get no others but read and write for the owner and read for the rest.
// On failure the folder may hold part of the archive; the caller removes it.
support::Result<std::filesystem::path> unpack(std::string_view archive,
                                              const std::filesystem::path& into);

}  // namespace kavlo::update

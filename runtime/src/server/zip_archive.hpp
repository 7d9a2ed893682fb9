#pragma once

// Zip archives of project folders, built in memory for downloads.

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace kavlo_local::zip_archive {

// Every folder and regular file under `folder`, stored under `top` (a relative name), in
// sorted order so the same project always gives the same listing.
support::Result<std::string> zip_folder(const std::filesystem::path& folder,
                                        const std::string& top);

}  // namespace kavlo_local::zip_archive

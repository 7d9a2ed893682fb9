#pragma once

// Opens a page in the user's web browser: the program named by $BROWSER, or else the desktop's
// handler, xdg-open, each given the address as its only argument.

#include <filesystem>
#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/result.hpp"

namespace kavlo_local::browser {

// The program for `name`: a name holding "/" as it is, any other looked up in $PATH.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts the browser on `url`. The browser, which may stay running after this program ends,
// holds none of its standard streams: the shell reads this program's output to its end.
support::Result<support::Child> open(const std::string& url);

// The name of the program open() starts.
std::string program_name();

}  // namespace kavlo_local::browser

#pragma once

// File helpers of the runtime. Every failure comes back as the operating system's text,
// prefixed with the path it concerns; reading, writing and replacing files go through support.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kavlo_local::files {

namespace fs = std::filesystem;
using support::Result;
using support::Status;

Result<std::string> read(const fs::path& path);

// Writes the whole file in place (for files inside a folder that is still being built).
Status write(const fs::path& path, std::string_view bytes);

// Writes beside the target and renames over it, so readers never see a half-written file.
Status replace(const fs::path& path, std::string_view bytes);

// A new empty hidden folder in the target's parent, to be moved onto the target when complete.
// Its name records this process, and what ended processes left in that parent goes first.
Result<fs::path> staging_folder_for(const fs::path& target);

// Removes from `folder` the staging folders and temporary files of processes that have ended (a
// kill in the middle of a write leaves them), and nothing else.
void remove_abandoned(const fs::path& folder);

// `text` with every mention of `from` (a staging or private folder) given as `to`, so that a
// message names the place the user knows.
std::string in_terms_of(std::string text, const fs::path& from, const fs::path& to);

enum class Placement { kMustBeNew, kExchange };

// Moves a complete staged folder onto its target once its contents are on disk, and makes the
// move durable (a failure to make it durable is reported, though the move is done by then).
// kMustBeNew refuses when anything exists at the target; kExchange swaps it with
// the folder there, which then sits at `staged`.
Status place(const fs::path& staged, const fs::path& target, Placement placement);

// Copies folders and regular files; symbolic links and special files are left out so a copy
// never reaches outside the project. A destination inside the source is refused.
Status copy_tree(const fs::path& from, const fs::path& to);

void remove_quietly(const fs::path& path);

// True when `path`, links resolved, is `folder` or lies inside it.
bool within(const fs::path& path, const fs::path& folder);

// The text copy_tree fails with for a destination inside the source.
std::string into_itself(const fs::path& from, const fs::path& to);

// The folder that holds the running executable.
Result<fs::path> executable_folder();

// "<path>: <the operating system's text>", for an errno value or a text support returned.
std::string error_text(const fs::path& path, int error_number);
std::string path_error(const fs::path& path, std::string_view text);

}  // namespace kavlo_local::files

#pragma once

// The project a runtime session serves: one UFO, or a designspace and its masters. Opening
// reads it from disk; creating honours the destination token chosen in the shell.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "files/files.hpp"
#include "project/ufo.hpp"
#include "support/result.hpp"

namespace kavlo_local::project {

enum class Kind { kUfo, kDesignspace };

struct Master {
  std::string key;
  std::filesystem::path path;             // the master's UFO folder
  std::optional<std::string> layer = {};  // the UFO's layer that holds it; none: the default
};

struct Project {
  Kind kind = Kind::kUfo;
  std::filesystem::path path;  // the UFO folder or the designspace file
  std::vector<Master> masters;
};

support::Result<Project> open(const std::filesystem::path& path);

// What the destination token allows at `path`: "new" (or no token) that nothing exists there
// yet; decimal digits that a folder is there whose modification time, in nanoseconds, is still
// that number, and that it is empty or a UFO, which the new project will replace.
support::Result<files::Placement> check_destination(const std::filesystem::path& path,
                                                    const std::string& token);

// Builds a project in a staging folder beside `target` with `fill`, reads it back (the folder as
// a UFO, or the designspace `document` inside it for a family), and only then moves it onto
// `target`: what cannot be opened never replaces anything. The staging folder never stays
// behind, and failures name `target` (or `source`, when the staged files are a copy of it, as
// an archive's are), never the staging folder.
support::Status stage(const std::filesystem::path& target, files::Placement placement,
                      const std::filesystem::path& document,
                      const std::function<support::Status(const std::filesystem::path&)>& fill,
                      const std::filesystem::path& source = {});

// Writes a new UFO at `path` and opens it. Nothing is left behind when it fails.
support::Result<Project> create(const std::filesystem::path& path, const std::string& token,
                                font_model::Font font);

// A digest of every file of the project, so any change on disk gives a new revision.
support::Result<std::string> revision(const Project& project);

// The project file's name without its extension, e.g. "Sans" for /fonts/Sans.ufo.
std::string display_name(const Project& project);

// The master keys and paths that the shell reads from "sources.json".
nlohmann::json sources(const Project& project);

bool has_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace kavlo_local::project

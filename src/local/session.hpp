#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace local {

// One running local project. Discarding it closes the runtime's input pipe and deletes the
// temporary folder; it never signals the process, so stopping is always an explicit step.
struct LocalSession {
  std::string label;  // the editor view that shows the project
  std::filesystem::path project;
  std::string url;  // the runtime's address exactly as announced
  std::optional<std::filesystem::path> original;
  support::Child child;
  support::TempDir temp_dir;
};

// Running projects keyed by the label of the launcher window that hosts them.
using SessionRegistry = std::map<std::string, LocalSession>;

// The session of an editor view: the entry under the view's window, accepted only when it
// serves that very view. Null otherwise.
LocalSession* editor_session(SessionRegistry& registry, const std::string& window,
                             const std::string& view);

// Closes the runtime's input and gives it up to five seconds to end; never kills it.
void stop_runtime(support::Child& child);

}  // namespace local

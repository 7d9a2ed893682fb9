#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app.hpp"

namespace kavlo::local {

using support::Result;

// The project the user picks in the open panel, narrowed to one UFO or designspace (a second
// panel asks when a folder holds several); nothing when the user cancels. A path picked
// elsewhere (the command line, a file manager) is narrowed the same way with no open panel.
// Blocks on the panels, so it runs on a worker thread.
Result<std::optional<std::string>> pick_project(core::App& app, const std::string& caller,
                                                const std::optional<std::string>& picked = {});

// "single" or "family": what the runtime says an import source becomes. Blocks while the
// runtime inspects it.
Result<std::string> import_kind(core::App& app, const std::string& caller,
                                const std::string& source);

// A character set a new UFO can start from: its id and its title.
using Charset = std::pair<std::string, std::string>;

// The runtime's character sets, sorted by the bytes of their titles.
Result<std::vector<Charset>> project_charsets(core::App& app, const std::string& caller);

}  // namespace kavlo::local

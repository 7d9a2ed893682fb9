#pragma once

// Where panels start. A panel offered only a name starts in the folder last used for that kind
// of file, else in the project's folder, else in the home folder: never in the folder the
// program happened to be started from, which is where the toolkit would look otherwise.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app.hpp"

namespace kavlo::core {

// The kind of file a panel is for: the lower-case extension of its suggested name, else of its
// first filter, else "folder".
std::string panel_kind(const platform::PanelRequest& request);

// The request with a starting folder before a suggested name that has none.
platform::PanelRequest placed(App& app, platform::PanelRequest request,
                              const std::optional<std::filesystem::path>& project_folder);

// Shows the panel from its place and remembers the chosen folder for its kind; `done` as for
// Shell::show_panel.
void show_panel(App& app, const platform::PanelRequest& request,
                const std::optional<std::filesystem::path>& project_folder,
                std::function<void(platform::PanelAnswer)> done);

// The same, blocking a worker until the panel is answered. Never call it on the main thread.
platform::PanelAnswer wait_for_panel(App& app, const platform::PanelRequest& request,
                                     const std::optional<std::filesystem::path>& project_folder);

}  // namespace kavlo::core

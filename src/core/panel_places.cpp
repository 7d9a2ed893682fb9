/*
 * Fills in a panel's starting folder before it is shown and records the folder of the answer
 * afterwards. Both steps meet in App::panel_folders, a locked map from file kind to folder. The
 * callback form and the blocking form differ only in how they wait.
 */
#include "core/panel_places.hpp"

#include <cstdlib>
#include <future>
#include <memory>

#include "support/ascii.hpp"

namespace kavlo::core {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME counts as no home folder.
  if (!home || !*home || !fs::path(home).is_absolute()) return std::nullopt;
  return fs::path(home);
}

// The folder a chosen path lies in, which the next panel of its kind starts in.
void remember(App& app, const std::string& kind, const platform::PanelAnswer& answer) {
  if (!answer || !*answer || (*answer)->empty()) return;
  // With several files chosen, the first one decides. A chosen folder is remembered by its parent:
  // picking /work/fonts stores /work.
  const fs::path chosen((*answer)->front());
  if (!chosen.is_absolute() || !chosen.has_parent_path()) return;
  // If the lock fails, the folder is just not remembered; the answer still reaches the caller.
  if (auto folders = app.panel_folders.lock()) (**folders)[kind] = chosen.parent_path();
}

}  // namespace

std::string panel_kind(const platform::PanelRequest& request) {
  const std::string extension = fs::path(request.default_path).extension().string();
  // The extension includes its dot, so "Sans.OTF" gives "otf", while "Sans." leaves only the dot
  // and falls through to the filters.
  if (extension.size() > 1) return support::ascii_lower(extension.substr(1));
  if (!request.filters.empty() && !request.filters.front().extensions.empty()) {
    return support::ascii_lower(request.filters.front().extensions.front());
  }
  return "folder";
}

platform::PanelRequest placed(App& app, platform::PanelRequest request,
                              const std::optional<fs::path>& project_folder) {
  // A full path already says where to start and overrides the remembered folder.
  if (fs::path(request.default_path).is_absolute()) return request;
  std::optional<fs::path> folder;
  if (auto folders = app.panel_folders.lock()) {
    auto found = (**folders).find(panel_kind(request));
    if (found != (**folders).end()) folder = found->second;
  }
  if (!folder) folder = project_folder;
  if (!folder) folder = home_folder();
  if (!folder) return request;
  // With /work remembered, "Sans.otf" becomes "/work/Sans.otf", and an empty name becomes "/work"
  // itself.
  request.default_path =
      request.default_path.empty() ? folder->string() : (*folder / request.default_path).string();
  return request;
}

void show_panel(App& app, const platform::PanelRequest& request,
                const std::optional<fs::path>& project_folder,
                std::function<void(platform::PanelAnswer)> done) {
  app.shell.show_panel(
      placed(app, request, project_folder),
      [&app, kind = panel_kind(request), done = std::move(done)](platform::PanelAnswer answer) {
        // Runs before done, which takes the answer away by move and may itself open the next
        // panel.
        remember(app, kind, answer);
        done(std::move(answer));
      });
}

platform::PanelAnswer wait_for_panel(App& app, const platform::PanelRequest& request,
                                     const std::optional<fs::path>& project_folder) {
  platform::PanelAnswer answer =
      platform::wait_for_panel(app.shell, placed(app, request, project_folder));
  remember(app, panel_kind(request), answer);
  return answer;
}

}  // namespace kavlo::core

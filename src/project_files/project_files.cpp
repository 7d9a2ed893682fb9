/*
 * Stateless helpers that take a command from its calling view to a destination path. The caller's
 * name leads through the shell to a window and from there to a session, whose project path then
 * yields a name and a folder for the save panel. The panel's answer is checked before a command
 * gets to use it.
 */
#include "project_files/project_files.hpp"

#include "core/panel_places.hpp"
#include "support/utf8.hpp"

namespace kavlo::project_files {

namespace {
constexpr const char* kFallbackStem = "Font";
constexpr const char* kNoPanelPath = "The save panel returned no path";
constexpr const char* kUnusablePanelPath = "The save panel returned an unusable path";
}  // namespace

support::Result<core::SessionCopy> caller_session(core::App& app, const std::string& caller,
                                                  const char* not_editor) {
  // Asked before the registry: the answer comes from the main thread, which must never wait
  // for the registry while a task holding it waits for the main thread.
  auto view = app.shell.view(caller);
  if (!view) return support::fail(not_editor);
  auto session = app.sessions.copy_for_view(view->window, caller);
  // A failed lookup keeps its own error, while an empty one gets the same text as an unknown view.
  if (!session) return session.failure();
  if (!*session) return support::fail(not_editor);
  return std::move(**session);
}

std::string stem_or_font(const fs::path& path) {
  // A trailing separator still names the folder before it.
  const bool trailing_separator = path.has_relative_path() && path.filename().empty();
  // "/a/Foo.ufo/" has an empty filename, so its parent "/a/Foo.ufo" supplies "Foo.ufo"; "/" has no
  // relative part and falls through to the fallback.
  const fs::path name = (trailing_separator ? path.parent_path() : path).filename();
  if (name.empty() || name == "." || name == "..") return kFallbackStem;
  std::string stem = name.stem().string();
  if (!support::valid_utf8(stem)) return kFallbackStem;
  return stem;
}

std::optional<fs::path> parent_folder(const fs::path& path) {
  fs::path parent = path.parent_path();
  // The parent of "/" is "/" itself, hence the comparison; a bare name has an empty parent.
  if (parent.empty() || parent == path) return std::nullopt;
  return parent;
}

bool is_usable_panel_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos && fs::path(path).is_absolute();
}

support::Result<std::optional<fs::path>> ask_save_path(
    core::App& app, platform::PanelRequest request, const std::optional<fs::path>& project_folder) {
  request.kind = platform::PanelKind::kSave;
  platform::PanelAnswer answer = core::wait_for_panel(app, request, project_folder);
  if (!answer) return answer.failure();
  // An empty optional inside a successful result means cancelled, which callers must tell from a
  // failure.
  if (!*answer) return std::optional<fs::path>();
  const std::vector<std::string>& paths = **answer;
  if (paths.empty() || paths.front().empty()) return support::fail(kNoPanelPath);
  if (!is_usable_panel_path(paths.front())) return support::fail(kUnusablePanelPath);
  return std::optional<fs::path>(paths.front());
}

}  // namespace kavlo::project_files

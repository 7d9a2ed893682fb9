#include "local/family.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/page_events.hpp"
#include "core/panel_places.hpp"
#include "support/atomic_file.hpp"
#include "support/files.hpp"
#include "support/runtime_protocol.hpp"
#include "support/utf8.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::local {

namespace {

namespace fs = std::filesystem;
namespace protocol = support::runtime_protocol;

constexpr const char* kActiveEditorRequired = "Active editor required";
constexpr const char* kPanelTitle = "Save Designspace and masters in a new folder";
constexpr const char* kNewFolderRequired = "Choose a new family folder.";
constexpr const char* kInvalidFolderName = "Invalid folder name";
constexpr const char* kInvalidFamilyFolder = "Invalid family folder";
constexpr const char* kNotSaved = "The family has not been saved.";
constexpr const char* kLauncherUnavailable = "Launcher unavailable";
constexpr const char* kFamilyCreated = "family-created";
constexpr const char* kDesignspaceExtension = ".designspace";

// The window that hosts the calling view; none when the view is gone.
std::optional<std::string> window_of(core::App& app, const std::string& view) {
  auto info = app.shell.view(view);
  if (!info) return std::nullopt;
  return info->window;
}

// The last named component of a folder path, as a file name would be taken from it: trailing
// separators and "." components do not count, and ".." names no folder.
std::optional<std::string> last_component(const std::string& folder) {
  std::optional<std::string> last;
  for (const auto& part : fs::path(folder)) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "/") continue;
    last = name;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

// A relative path would name one folder for this shell and another for the runtime, and a NUL
// byte would cut it short where the system reads it.
bool absolute_without_nul(const std::string& path) {
  return path.find('\0') == std::string::npos && fs::path(path).is_absolute();
}

}  // namespace

Result<bool> choose_family_folder(core::App& app, const std::string& caller) {
  const std::optional<std::string> window = window_of(app, caller);
  if (!window) return support::fail(kActiveEditorRequired);
  auto session = app.sessions.copy_for_view(*window, caller);
  if (!session) return session.failure();
  if (!*session) return support::fail(kActiveEditorRequired);
  const fs::path family_file = (*session)->temp_dir / protocol::kFamilyFile;
  const std::string proposed_name =
      support::replace_invalid_utf8((*session)->project.stem().string());

  platform::PanelRequest request;
  request.kind = platform::PanelKind::kSave;
  request.title = kPanelTitle;
  request.default_path = proposed_name;
  auto answer =
      platform::first_choice(core::wait_for_panel(app, request, (*session)->project.parent_path()));
  if (!answer) return answer.failure();
  if (!*answer) return false;

  const std::string& chosen = **answer;
  if (!absolute_without_nul(chosen)) return support::fail(kInvalidFolderName);
  std::error_code error;
  // Anything at all counts, a link that leads nowhere included.
  if (fs::exists(fs::symlink_status(chosen, error))) return support::fail(kNewFolderRequired);
  if (!support::valid_utf8(chosen)) return support::fail(kInvalidFolderName);
  // The runtime may read the family file at any moment, so it must only ever see a whole path.
  if (Status written = support::replace_file(family_file.parent_path(), family_file, chosen);
      !written) {
    return written.failure();
  }
  return true;
}

Status remember_family(core::App& app, const std::string& caller) {
  const std::optional<std::string> window = window_of(app, caller);
  // Held to the end, so the session cannot close or change while the family is adopted.
  auto sessions = app.sessions.hold();
  if (!sessions) return sessions.failure();
  core::LocalSession* session = window ? sessions->by_view(*window, caller) : nullptr;
  if (!session) return support::fail(kActiveEditorRequired);

  // The session folder is the runtime's to write in as well; only the file this shell put there
  // names the family.
  auto folder = support::read_own_file(session->temp_dir.path() / protocol::kFamilyFile);
  if (!folder) return folder.failure();
  if (!support::valid_utf8(*folder)) return support::fail(support::kNotUtf8);
  const std::optional<std::string> name = last_component(*folder);
  if (!name || !fs::path(*folder).is_absolute()) return support::fail(kInvalidFamilyFolder);
  const fs::path designspace = fs::path(*folder) / (*name + kDesignspaceExtension);
  std::error_code error;
  // A NUL byte would make the system look at a shorter path than this one.
  if (designspace.native().find('\0') != std::string::npos ||
      !fs::is_regular_file(designspace, error)) {
    return support::fail(kNotSaved);
  }

  session->original = session->project;
  session->project = designspace;

  (void)app.shell.set_title(*window, windows::project_title(app, designspace));
  if (!app.shell.view(*window)) return support::fail(kLauncherUnavailable);
  return core::send_page_event(app.shell, *window, kFamilyCreated,
                               platform::Json(designspace.string()));
}

}  // namespace kavlo::local

#include "project_files/drafts.hpp"

#include <iterator>

#include "project_files/project_files.hpp"
#include "support/atomic_file.hpp"

namespace kavlo::project_files {

namespace {

namespace fs = std::filesystem;

constexpr const char* kActiveEditorRequired = "Active editor required";
constexpr const char* kInvalidDestination = "Invalid destination";
constexpr const char* kOutsideProject = "Save the draft outside the UFO folder.";
constexpr const char* kPanelTitle = "Save project draft";
constexpr const char* kFilterName = "Kavlo draft";
constexpr const char* kExtension = "json";
constexpr const char* kSuffix = ".kavlo-draft.json";

}  // namespace

std::string draft_file_name(const fs::path& project) {
  return project_files::stem_or_font(project) + kSuffix;
}

bool is_inside_project(const fs::path& folder, const fs::path& project) {
  auto project_end = project.end();
  // A trailing separator adds an empty last component that names nothing.
  if (project_end != project.begin() && std::prev(project_end)->empty()) --project_end;
  auto at = folder.begin();
  for (auto part = project.begin(); part != project_end; ++part, ++at) {
    if (at == folder.end() || *at != *part) return false;
  }
  return true;
}

support::Result<bool> save_project_draft(core::App& app, const std::string& caller,
                                         std::string_view snapshot) {
  auto session = project_files::caller_session(app, caller, kActiveEditorRequired);
  if (!session) return session.failure();
  const fs::path& project = session->project;

  platform::PanelRequest request;
  request.title = kPanelTitle;
  request.default_path = draft_file_name(project);
  request.filters = {{kFilterName, {kExtension}}};
  auto chosen =
      project_files::ask_save_path(app, std::move(request), project_files::parent_folder(project));
  if (!chosen) return chosen.failure();
  if (!*chosen) return false;

  const auto parent = project_files::parent_folder(**chosen);
  if (!parent) return support::fail(kInvalidDestination);
  // Resolved so that a symbolic link cannot carry the draft into the project; the project
  // path itself is compared as the session recorded it.
  std::error_code error;
  const fs::path folder = fs::canonical(*parent, error);
  if (error) return support::fail(error.message());
  // Written into the folder that was checked, so a link swapped in meanwhile changes nothing.
  const fs::path destination = folder / (*chosen)->filename();
  // The file itself is tested, not only its folder: a designspace project is a file that the
  // draft would otherwise replace. Anything inside the folder is inside the project anyway.
  if (is_inside_project(destination, project)) return support::fail(kOutsideProject);
  if (auto written = support::replace_file(folder, destination, snapshot); !written) {
    return written.failure();
  }
  return true;
}

}  // namespace kavlo::project_files

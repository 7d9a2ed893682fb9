#include "local/project_picker.hpp"

#include <string>
#include <system_error>

#include "core/panel_places.hpp"
#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace kavlo::local {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPanelTitle = "Open Project";
constexpr const char* kNoDesignspace =
    "This folder contains no Designspace. Choose a UFO or the folder containing the "
    ".designspace file.";
constexpr const char* kNotAProject = "Choose a UFO, a Designspace, or its project folder.";
constexpr const char* kMainThread = "The open panel cannot be awaited on the main thread.";

// The extension without its dot, lower-cased; a trailing separator does not hide it.
std::string extension_of(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  std::string extension = fs::path(text).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return support::ascii_lower(extension);
}

// A relative path names a place only from wherever this process runs; a NUL byte would make
// the system read a shorter path than the one looked at.
bool absolute_without_nul(std::string_view path) {
  return path.find('\0') == std::string_view::npos && fs::path(path).is_absolute();
}

}  // namespace

Result<std::optional<fs::path>> choose_project(core::App& app) {
  // The panel's answer arrives on the main thread, so waiting there would never end.
  if (app.shell.on_main_thread()) return support::fail(kMainThread);
  platform::PanelRequest request;
  request.kind = platform::PanelKind::kOpen;
  request.title = kPanelTitle;
  request.files_and_folders = true;
  request.filters = {{"", {"ufo", "designspace"}}};
  auto chosen = platform::first_choice(core::wait_for_panel(app, request, std::nullopt));
  if (!chosen) return chosen.failure();
  if (!*chosen) return std::optional<fs::path>();
  return std::optional<fs::path>(**chosen);
}

Status is_page_safe_path(std::string_view path) {
  if (!absolute_without_nul(path)) return support::fail(kNotAProject);
  if (!support::valid_utf8(path)) return support::fail(support::kNotUtf8);
  return {};
}

Result<std::vector<fs::path>> picked_documents(const fs::path& picked) {
  if (!absolute_without_nul(picked.native())) return support::fail(kNotAProject);
  std::error_code error;
  const bool folder = fs::is_directory(picked, error);
  const std::string extension = extension_of(picked);
  if (folder && extension == "ufo") return std::vector<fs::path>{picked};
  if (!folder && extension == "designspace" && fs::is_regular_file(picked, error)) {
    return std::vector<fs::path>{picked};
  }
  if (!folder) return support::fail(kNotAProject);

  std::vector<fs::path> found;
  fs::directory_iterator entry(picked, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    // A link that leads nowhere is no designspace, not a failure of the listing.
    std::error_code dangling;
    if (entry->is_regular_file(dangling) && extension_of(entry->path()) == "designspace") {
      found.push_back(entry->path());
    }
  }
  if (error) return support::fail(error.message());
  if (found.empty()) return support::fail(kNoDesignspace);
  return found;
}

}  // namespace kavlo::local

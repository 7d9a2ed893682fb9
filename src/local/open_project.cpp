/*
 * Turns a launcher's request into a running local runtime with an editor view in the caller's
 * window, or brings forward the view that already shows the project. The path is settled first,
 * because open projects are recognised by comparing path components. From the duplicate check to
 * the final insert the session registry stays held, and a step that fails once the runtime has
 * started ends that runtime before returning. The destination query stands apart from this: it
 * reads the file system and changes nothing.
 */
#include "local/open_project.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "core/labels.hpp"
#include "core/page_events.hpp"
#include "menus/menu_sync.hpp"
#include "support/ascii.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::local {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLauncherRequired = "Launcher window required";
constexpr const char* kDestinationChanged = "The destination changed. Choose it again.";
constexpr const char* kNewFamilyFolder = "Choose a new family folder.";
constexpr const char* kUfoDestination = "Choose a UFO destination for a new project.";
constexpr const char* kCloseCloudFirst = "Close the cloud project first.";
constexpr const char* kUpdateInstalling =
    "An update is installing. Open the project after restart.";
constexpr const char* kProjectOpen = "This project is open. Choose a new destination.";
constexpr const char* kWindowHasProject = "This window already has a project.";
constexpr const char* kRuntimeMissing = "Local process executable missing: ";
constexpr const char* kMasterOpen =
    "A master is already open in another project. Close that document before opening the family.";
constexpr const char* kEditorUnavailable = "Editor unavailable";
constexpr const char* kChooseAbsolute = "Choose an absolute path to a .ufo folder.";
// The launcher recognises this text to offer removing the path from its recent projects.
constexpr const char* kProjectGone = "The project no longer exists at ";
constexpr const char* kFileAtUfoPath = "A file already exists at the selected UFO path.";
constexpr const char* kNoParent = "Could not determine the parent folder.";
constexpr const char* kInvalidUfoName = "Invalid UFO name.";
constexpr const char* kNotAFolder = "Choose a UFO folder, not a file or shortcut.";
constexpr const char* kBeforeEpoch = "The folder's modification time lies before 1970.";
// Cannot be mistaken for the other answer of project_destination, which consists of digits.
constexpr const char* kNewDestination = "new";
constexpr const char* kDiagnostic = "Kavlo local diagnostic URL: ";
constexpr const char* kSelectMaster = "select-project-master";
constexpr const char* kQuitting = "The application is quitting.";

// Splits on separators and drops empty and "." parts, keeping a leading "/" as a part of its own
// so that absolute and relative paths stay different. "/a//b/./c/" gives "/", "a", "b", "c". A
// ".." is kept as it stands, since removing it without asking the file system could name another
// folder when links are involved.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  const std::string& text = path.native();
  if (text.starts_with('/')) parts.emplace_back("/");
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// The path rebuilt from its components, so that a trailing or doubled separator does not hide
// the file name and its extension.
fs::path lexical(const fs::path& path) {
  fs::path clean;
  for (const auto& part : components(path)) clean /= part;
  return clean;
}

// `wanted` must be lower case and include the dot: "Sans.UFO" matches ".ufo".
bool has_extension(const fs::path& clean, std::string_view wanted) {
  return support::ascii_lower(clean.extension().string()) == wanted;
}

// Follows links, so the answer is about what a link leads to. Any failure gives nothing, a link
// that leads nowhere included.
std::optional<struct stat> examine(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool is_folder(const fs::path& path) {
  auto info = examine(path);
  return info && S_ISDIR(info->st_mode);
}

bool is_file(const fs::path& path) {
  auto info = examine(path);
  return info && S_ISREG(info->st_mode);
}

// Uses lstat because stat would describe the link's target and never report a link.
bool is_symlink(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Resolves links and ".." through the file system, which needs the whole path to exist. Callers
// with a path still to be created must resolve its parent instead.
Result<fs::path> resolved(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error) return support::fail(support::os_error_text(error.value()));
  return real;
}

// Writes the time as one count of nanoseconds. The nanosecond part is padded to nine digits, or
// its place value would be lost: 5 s and 42 ns give "5" + "0000000" + "42", that is "5000000042".
// With zero seconds the bare nanoseconds are already the whole number. The seconds must not be
// negative.
std::string nanoseconds_text(const struct timespec& time) {
  if (time.tv_sec == 0) return std::to_string(time.tv_nsec);
  std::string nanos = std::to_string(time.tv_nsec);
  return std::to_string(time.tv_sec) + std::string(9 - nanos.size(), '0') + nanos;
}

// A new family folder must not exist yet, while the folder that will hold it must.
Result<fs::path> family_path(const std::string& project) {
  const fs::path given(project);
  const fs::path folder = lexical(given).parent_path();
  // For "/fonts/Sans/Sans.designspace", "/fonts/Sans" must be absent and "/fonts" must be a
  // folder. The path is returned as given, without resolving links.
  if (!given.is_absolute() || examine(folder) || !is_folder(folder.parent_path())) {
    return support::fail(kNewFamilyFolder);
  }
  return given;
}

// An option being present marks the request as a creation, which may not reuse a project that is
// already open.
bool any_option(const SessionOptions& options) {
  return options.charset || options.source || options.destination;
}

// The open session that already shows `path`, through its project or one of its sources.
struct Match {
  core::LocalSession* session = nullptr;
  std::optional<std::string> source_key;
};

// Sources are compared before the session's own project, so a path that is one of a family's
// masters comes back with the key needed to select it. The result points into the registry and
// holds only while `sessions` does. Unreadable sources of one session fail the whole search, as a
// duplicate could otherwise go unnoticed.
Result<Match> find_open(core::SessionRegistry::Held& sessions, const fs::path& path) {
  for (core::LocalSession* session : sessions.all()) {
    auto sources = source_paths(session->temp_dir.path());
    if (!sources) return sources.failure();
    for (const auto& [key, source] : *sources) {
      if (same_path(source, path)) return Match{session, key};
    }
    if (same_path(session->project, path)) return Match{session, std::nullopt};
  }
  return Match{};
}

Status bring_forward(core::App& app, const Match& match) {
  const std::string& editor = match.session->view;
  auto view = app.shell.view(editor);
  if (!view) return support::fail(kEditorUnavailable);
  const std::string& window = view->window;
  // Focusing a window also brings it back from the dock.
  if (Status focused = app.shell.focus_window(window); !focused) return focused;
  for (const auto& each : app.shell.views(window)) {
    // The launcher view carries the window's own label. It is hidden only if the window still has
    // it, and before the editor is shown in its place.
    if (each.label != window) continue;
    if (Status hidden = app.shell.hide_view(window); !hidden) return hidden;
  }
  if (Status shown = app.shell.show_view(editor); !shown) return shown;
  menus::activate(app, window, editor);
  if (Status focused = app.shell.focus_view(editor); !focused) return focused;
  if (!match.source_key) return {};
  return core::send_page_event(app.shell, editor, kSelectMaster, platform::Json(*match.source_key));
}

// A family whose master is open elsewhere would be edited from two places at once.
Status family_conflict(core::SessionRegistry::Held& sessions, const StartedRuntime& started) {
  // The new family's sources are read from the started runtime's session folder, which is why this
  // check comes after the start and not beside the other duplicate checks. Each source is compared
  // with every open session's project and sources.
  auto fresh = source_paths(started.temp_dir.path());
  if (!fresh) return fresh.failure();
  for (const core::LocalSession* session : sessions.all()) {
    auto open = source_paths(session->temp_dir.path());
    if (!open) return open.failure();
    for (const auto& [key, path] : *fresh) {
      bool taken = same_path(path, session->project);
      for (const auto& [open_key, open_path] : *open) taken = taken || same_path(path, open_path);
      if (taken) return support::fail(kMasterOpen);
    }
  }
  return {};
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

// Gives one spelling for a project however it was typed, so that later comparisons can recognise
// it. A designspace must already exist as a file, while a UFO may be an existing folder or a name
// still free.
Result<fs::path> normalized_project(const std::string& project) {
  if (!fs::path(project).is_absolute()) return support::fail(kChooseAbsolute);
  const fs::path clean = lexical(project);
  if (has_extension(clean, ".designspace")) {
    if (!is_file(clean)) return support::fail(kChooseAbsolute);
    return resolved(clean);
  }
  if (!has_extension(clean, ".ufo")) return support::fail(kChooseAbsolute);
  if (auto info = examine(clean)) {
    if (!S_ISDIR(info->st_mode)) return support::fail(kFileAtUfoPath);
    return resolved(clean);
  }
  // Nothing there yet: the project will be created inside the (resolved) parent folder.
  if (!clean.has_parent_path()) return support::fail(kNoParent);
  if (!clean.has_filename()) return support::fail(kInvalidUfoName);
  auto parent = resolved(clean.parent_path());
  if (!parent) return parent.failure();
  // If "/fonts" links to "/data/fonts", a new "/fonts/Sans.ufo" becomes "/data/fonts/Sans.ufo",
  // the same path that resolving gives once the folder exists.
  return *parent / clean.filename();
}

Result<std::string> project_destination(const std::string& caller, const std::string& project) {
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherRequired);
  struct stat info {};
  if (::lstat(project.c_str(), &info) != 0) {
    // Only a missing entry counts as new. Other errors, such as a denied folder, are reported
    // instead of being taken for a free destination.
    if (errno == ENOENT) return std::string(kNewDestination);
    return support::fail(support::os_error_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) return support::fail(kNotAFolder);
  // Negative seconds cannot be joined with the nanosecond digits into one number.
  if (info.st_mtim.tv_sec < 0) return support::fail(kBeforeEpoch);
  return nanoseconds_text(info.st_mtim);
}

Status open_project(core::App& app, const std::string& caller, const OpenRequest& request) {
  const SessionOptions& options = request.options;
  if (!core::is_launcher_label(caller)) return support::fail(kLauncherRequired);
  // Tested on the path as requested, because normalizing it would follow the link and hide it.
  if (options.destination && is_symlink(request.project)) {
    return support::fail(kDestinationChanged);
  }
  // Only a creation may name what is not there yet; a recent project may have gone since.
  const bool gone = !any_option(options) && fs::path(request.project).is_absolute() &&
                    !examine(lexical(request.project));
  const bool family_import =
      options.source && has_extension(lexical(request.project), ".designspace");
  // A path that is gone is only cleaned, since resolving it would fail here; it can then still
  // match an open session below. A family import names a designspace that does not exist yet,
  // which normalized_project would refuse.
  auto path = gone            ? Result<fs::path>(lexical(request.project))
              : family_import ? family_path(request.project)
                              : normalized_project(request.project);
  if (!path) return path.failure();
  // Normalizing accepts an existing designspace file, but a creation must not be aimed at one.
  if (any_option(options) && is_file(*path)) return support::fail(kUfoDestination);

  // Held until the session is registered: opens run one after another, so the duplicate checks
  // below cannot race with an insert. Taken only on task threads, as creating the editor view
  // below waits for the main thread.
  auto sessions = app.sessions.hold();
  if (!sessions) return sessions.failure();
  // Asked after the wait for the registry, as quitting may have begun meanwhile.
  if (app.sessions.is_closing()) return support::fail(kQuitting);
  for (const auto& view : app.shell.views(caller)) {
    if (view.label.starts_with(core::kCloudPrefix)) return support::fail(kCloseCloudFirst);
  }
  {
    // The inner block gives the update record back before the slow start of the runtime.
    auto update = app.update.lock();
    if (!update) return update.failure();
    if ((*update)->installing) return support::fail(kUpdateInstalling);
  }
  auto match = find_open(*sessions, *path);
  if (!match) return match.failure();
  if (match->session) {
    if (any_option(options)) return support::fail(kProjectOpen);
    return bring_forward(app, *match);
  }
  // Reported only after the search for open sessions, so a project whose folder vanished while
  // open is brought forward instead.
  if (gone) return support::fail(kProjectGone + request.project + ".");
  if (sessions->by_window(caller)) return support::fail(kWindowHasProject);

  auto runtime = runtime_path(app);
  if (!runtime) return runtime.failure();
  if (!is_file(*runtime)) return support::fail(kRuntimeMissing + runtime->string());
  // Quitting abandons the start: the runtime is killed rather than waited for.
  auto started = start_runtime(*runtime, options, *path, kStartupTimeout, app.sessions.closing());
  if (!started) return started.failure();
  if (Status conflict = family_conflict(*sessions, *started); !conflict) {
    core::stop_runtime(started->child);
    return conflict;
  }

  // The counter moves on even if the window then fails, so the next attempt gets a different
  // label.
  const std::string label =
      std::string(core::kEditorPrefix) + std::to_string(app.editor_counter.fetch_add(1));
  if (Status shown = windows::editor_window(app, caller, label); !shown) {
    // The runtime is not in the registry yet, so closing a project could not reach it and it has
    // to be ended here.
    started->child.kill_and_reap();
    return shown;
  }
  std::fputs((kDiagnostic + started->address.text + "\n").c_str(), stderr);
  (void)app.shell.set_title(caller, windows::project_title(app, *path));
  // The session takes over the child, its folder and its secret. The new page may send requests
  // before this insert; the scheme handler finds the registry busy and waits on the pool, so its
  // lookup sees the finished session.
  sessions->add(caller,
                core::LocalSession{label, *path, std::move(started->address.url), std::nullopt,
                                   std::move(started->child), std::move(started->temp_dir),
                                   std::move(started->secret)});
  return {};
}

}  // namespace kavlo::local

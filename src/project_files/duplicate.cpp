#include "project_files/duplicate.hpp"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "project_files/drafts.hpp"
#include "project_files/project_files.hpp"
#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/runtime_protocol.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::project_files {

namespace {

namespace fs = std::filesystem;
using support::Result;
using support::Status;

constexpr const char* kLocalEditorRequired = "Local editor required";
constexpr const char* kMissingSourceFolder = "Missing source folder";
constexpr const char* kChooseNewName = "Choose a new name for the duplicate.";
constexpr const char* kUnsupportedDestination = "Unsupported destination";
constexpr const char* kDuplicationFailed = "Duplication failed.";
constexpr const char* kInvalidFamilyFolder = "Invalid family folder";
constexpr const char* kPanelTitle = "Duplicate Project";
constexpr const char* kDuplicatePath = "api/duplicate";
constexpr std::string_view kDesignspaceExtension = ".designspace";
using support::runtime_protocol::kTicketPrefix;
using support::runtime_protocol::kTicketRandomLength;

// The ticket file, deleted when the command ends whatever its outcome.
class Ticket {
 public:
  static Result<Ticket> create(const fs::path& folder) {
    fs::path path =
        folder / (std::string(kTicketPrefix) + support::random_name(kTicketRandomLength));
    support::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return support::fail(support::os_error_text(errno));
    return Ticket(std::move(path));
  }
  Ticket(Ticket&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
  Ticket& operator=(Ticket&&) = delete;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }

  const fs::path& path() const { return m_path; }
  // The name the runtime is told: the file's name only.
  std::string name() const { return m_path.filename().string(); }

 private:
  explicit Ticket(fs::path path) : m_path(std::move(path)) {}
  fs::path m_path;
};

bool anything_at(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// Whether `destination` lies inside the project folder, its parent's links resolved as the
// runtime would meet them. A parent that cannot be resolved holds no copy either way.
bool inside_source(const fs::path& destination, const fs::path& project) {
  const auto parent = project_files::parent_folder(destination);
  if (!parent) return false;
  std::error_code error;
  const fs::path folder = fs::canonical(*parent, error);
  return !error && project_files::is_inside_project(folder / destination.filename(), project);
}

// Sends the ticket to the runtime and reads its verdict. There is no time-out, since copying a
// large project may take a while.
Status request_copy(support::HttpClient& client, const core::SessionCopy& session,
                    const std::string& revision, const std::string& ticket) {
  auto url = support::resolve(session.url, kDuplicatePath);
  if (!url) return url.failure();

  support::HttpRequest request{.method = "POST", .url = support::to_string(*url)};
  request.headers = {{"If-Match", revision}, {"Content-Type", "application/json"}};
  core::add_runtime_secret(request.headers, session.secret);
  request.body = support::to_json_text({{"ticket", ticket}});
  auto response = client.send(request);
  if (!response) return response.failure();

  const bool succeeded = response->status >= 200 && response->status < 300;
  auto reply = support::parse_json(response->body);
  if (!reply) return reply.failure();
  if (succeeded) return {};
  // An empty text would reach the page as a refusal that says nothing.
  if (reply->is_object() && reply->contains("error") && (*reply)["error"].is_string() &&
      !(*reply)["error"].get_ref<const std::string&>().empty()) {
    return support::fail((*reply)["error"].get<std::string>());
  }
  return support::fail(kDuplicationFailed);
}

// What the new window opens: the UFO itself, or the designspace file inside the family folder,
// named after that folder.
Result<fs::path> copy_to_open(const fs::path& destination, bool designspace) {
  if (!designspace) return destination;
  const std::string folder_name = destination.filename().string();
  if (folder_name.empty() || !support::valid_utf8(folder_name)) {
    return support::fail(kInvalidFamilyFolder);
  }
  return destination / (folder_name + std::string(kDesignspaceExtension));
}

}  // namespace

bool is_designspace_project(const fs::path& project) {
  const std::string extension = project.extension().string();
  return extension.size() == kDesignspaceExtension.size() &&
         ::strncasecmp(extension.c_str(), kDesignspaceExtension.data(), extension.size()) == 0;
}

std::string suggested_name(const fs::path& project) {
  return project_files::stem_or_font(project) + " Copy" +
         (is_designspace_project(project) ? "" : ".ufo");
}

std::optional<fs::path> starting_folder(const fs::path& project) {
  auto folder = project_files::parent_folder(project);
  if (!folder || !is_designspace_project(project)) return folder;
  return project_files::parent_folder(*folder).value_or(*folder);
}

Status duplicate_project(core::App& app, const std::string& caller, const std::string& revision) {
  auto session = project_files::caller_session(app, caller, kLocalEditorRequired);
  if (!session) return session.failure();
  const bool designspace = is_designspace_project(session->project);
  const auto folder = starting_folder(session->project);
  if (!folder) return support::fail(kMissingSourceFolder);

  platform::PanelRequest request;
  request.title = kPanelTitle;
  request.default_path = (*folder / suggested_name(session->project)).string();
  auto chosen = project_files::ask_save_path(app, std::move(request), folder);
  if (!chosen) return chosen.failure();
  if (!*chosen) return {};
  const fs::path destination = **chosen;
  // The panel may have offered to replace it; a duplicate never replaces anything.
  if (anything_at(destination)) return support::fail(kChooseNewName);
  // Nor may the copy go inside its own source, which the runtime would copy into itself.
  if (inside_source(destination, session->project)) return support::fail(kChooseNewName);

  auto ticket = Ticket::create(session->temp_dir);
  if (!ticket) return ticket.failure();
  if (!support::valid_utf8(destination.string())) return support::fail(kUnsupportedDestination);
  if (Status written = support::write_file(ticket->path(), destination.string()); !written) {
    return written;
  }

  if (Status copied = request_copy(*app.runtime_client, *session, revision, ticket->name());
      !copied) {
    return copied;
  }
  auto open = copy_to_open(destination, designspace);
  if (!open) return open.failure();
  if (Status opened = windows::create(app, std::nullopt, *open); !opened) {
    return support::fail("The copy was saved at " + open->string() +
                         ". Could not open its window: " + opened.error());
  }
  return {};
}

}  // namespace kavlo::project_files

// Routes that write or hand out project files: POST api/export, GET api/download/<token>,
// POST api/duplicate, GET and POST api/family.

#include "files/files.hpp"
#include "font_build/family_export.hpp"
#include "font_build/font_build.hpp"
#include "project/family.hpp"
#include "project/project_copy.hpp"
#include "server/server.hpp"
#include "server/zip_archive.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local::server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Serves both as the format name in a request and as the extension of the exported file.
constexpr std::string_view kZip = "zip";
// A family is copied into a private folder to be zipped.
constexpr std::string_view kScratchPrefix = "kavlo-export-";

// Text that is not JSON, a body that is not an object, and a member that is missing or not a
// string all give nullopt, so callers answer them alike.
std::optional<std::string> string_member(const std::string& body, const char* name) {
  json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains(name) || !parsed[name].is_string()) return {};
  return parsed[name].get<std::string>();
}

// An If-Match value may carry the revision bare or as an entity tag ("…" or W/"…").
std::string revision_of(std::string value) {
  // The weak prefix has to go first, since the quotes are looked for at the ends: W/"abc" becomes
  // "abc" and then abc. A bare abc passes through unchanged.
  if (value.rfind("W/", 0) == 0) value.erase(0, 2);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Gives the name twice: a plain ASCII form, and a percent-encoded UTF-8 form for clients that
// understand filename*. For "é.zip", whose é is the bytes C3 A9, they are "__.zip" and
// "%C3%A9.zip".
std::string disposition(const std::string& file_name) {
  std::string ascii, encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: a negative char would be outside what isalnum accepts and would
  // index kHex below its start.
  for (unsigned char c : file_name) {
    // Quotes, backslashes and control characters would end or break the quoted header value, so
    // they become underscores along with non-ASCII bytes.
    ascii += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// An export's file, named without the format's extension.
struct Exported {
  std::string bytes;
  std::string name;
};

// A UFO is already one folder and is zipped where it lies, under its own folder name. A family is
// first gathered by project_copy into one folder, which becomes the top of the archive.
support::Result<std::string> zip_files(const project::Project& project) {
  std::string name = project::display_name(project);
  if (project.kind == project::Kind::kUfo) {
    return zip_archive::zip_folder(project.path, project.path.filename().string());
  }
  auto scratch = support::TempDir::create(kScratchPrefix);
  if (!scratch) {
    // Like every file error, the text names the path it concerns.
    std::error_code ignored;
    // This path is only for the message. The error kind is passed on unchanged with the new text.
    fs::path pattern = fs::temp_directory_path(ignored) / (std::string(kScratchPrefix) + "XXXXXX");
    return support::fail(scratch.error_kind(), files::path_error(pattern, scratch.error()));
  }
  auto copied = project_copy::copy(project, scratch->path() / name);
  if (!copied) return copied.failure();
  // The archive comes back as bytes in memory, and scratch stays in scope until zip_folder has
  // returned.
  return zip_archive::zip_folder(scratch->path() / name, name);
}

support::Result<Exported> zip_project(const project::Project& project) {
  auto bytes = zip_files(project);
  if (!bytes) return bytes.failure();
  return Exported{std::move(*bytes), project::display_name(project)};
}

// What a font export compiles: the family's instance the request names, else the UFO, or the
// family's first master in the layer its source names.
support::Result<Exported> compile_project(const project::Project& project,
                                          font_build::Format format,
                                          const std::optional<std::string>& instance) {
  std::string name = project::display_name(project);
  // project.path is read as a family here, which holds because export_project refuses an instance
  // for any other kind of project.
  if (instance) {
    auto built = family_export::instance(project.path, *instance);
    if (!built) return built.failure();
    auto bytes = font_build::compile(built->font, format);
    if (!bytes) return bytes.failure();
    // An instance is named by its own file stem, the other exports by the project's display name.
    return Exported{std::move(*bytes), built->file_stem};
  }
  fs::path master = project.path;
  std::optional<std::string> layer;
  if (project.kind == project::Kind::kDesignspace) {
    // front() on an empty list is undefined, so a family without masters has to fail here.
    if (project.masters.empty()) return support::fail("The family has no master to export.");
    master = project.masters.front().path;
    layer = project.masters.front().layer;
  }
  auto font = ufo::read(master, layer);
  if (!font) return font.failure();
  auto bytes = font_build::compile(*font, format);
  if (!bytes) return bytes.failure();
  return Exported{std::move(*bytes), name};
}

void export_project(State& state, const httplib::Request& request, httplib::Response& response) {
  // A missing or unreadable format becomes "", which is refused below as an unknown format.
  std::string format = string_member(request.body, "format").value_or("");
  auto font_format = font_build::parse_format(format);
  if (format != kZip && !font_format) return reply_error(response, 400, "Unknown export format");
  auto instance = string_member(request.body, "instance");

  // Held until the token exists, so routes that take this mutex cannot change or replace the
  // project during the export; they wait for as long as it takes.
  std::lock_guard lock(state.mutex);
  if (instance && state.project.kind != project::Kind::kDesignspace) {
    return reply_error(response, 400, "Only a family has instances to export.");
  }
  // font_format decides the path: set, the project is compiled; empty, the format was "zip" and
  // any instance named is not used.
  auto built = font_format ? compile_project(state.project, *font_format, instance)
                           : zip_project(state.project);
  if (!built) return reply_error(response, 500, built.error());
  // The requested format string becomes both the media subtype and, below, the file extension, so
  // a zip of "Sans" is stored as "Sans.zip".
  std::string content_type = font_format ? "font/" + format : "application/zip";
  auto token =
      state.downloads.add({std::move(built->bytes), content_type, built->name + "." + format});
  if (!token) return reply_error(response, 500, token.error());
  reply_json(response, 200, {{"token", *token}, {"format", format}, {"name", built->name}});
}

void download(State& state, const httplib::Request& request, httplib::Response& response) {
  // Taking the file uses up the token before anything is sent, so a repeated request gets 404 and
  // needs a new export. The store has its own mutex, so a download does not wait for the state's.
  auto file = state.downloads.take(request.matches[1]);
  if (!file) return reply_error(response, 404, "Unknown download");
  response.set_header("Cache-Control", "no-store");
  response.set_header("Content-Disposition", disposition(file->file_name));
  response.set_content(file->bytes, file->content_type.c_str());
}

void duplicate(State& state, const httplib::Request& request, httplib::Response& response) {
  if (!state.session) return reply_error(response, 503, "This runtime has no session folder.");
  auto ticket = string_member(request.body, "ticket");
  if (!ticket) return reply_error(response, 400, "The request names no ticket.");
  auto destination = session_folder::ticket_destination(*state.session, *ticket);
  if (!destination) return reply_error(response, 400, destination.error());
  // A missing revision gets 428 and an outdated one 412, so the page can tell a malformed request
  // from a project that has moved on.
  if (!request.has_header("If-Match")) {
    return reply_error(response, 428, "The request names no project revision.");
  }

  // The lock covers both the comparison and the copy, so a write through the font routes cannot
  // slip in between them.
  std::lock_guard lock(state.mutex);
  auto revision = project::revision(state.project);
  if (!revision) return reply_error(response, 500, revision.error());
  if (revision_of(request.get_header_value("If-Match")) != *revision) {
    return reply_error(response, 412,
                       "The project changed since the page loaded it. Reload and try again.");
  }
  std::error_code error;
  // symlink_status does not follow links, so even a link to nothing counts as taken. Only a
  // definite "not found" lets the copy start; a path that cannot be examined is refused as well.
  if (fs::symlink_status(*destination, error).type() != fs::file_type::not_found) {
    return reply_error(response, 409, "Choose a new name for the duplicate.");
  }
  if (auto copied = project_copy::copy(state.project, *destination); !copied) {
    return reply_error(response, 500, "Could not duplicate the project: " + copied.error());
  }
  json body = {{"path", destination->string()}};
  // For a family the copy is a folder, so the reply also names the document inside it.
  if (state.project.kind == project::Kind::kDesignspace) {
    body["document"] = project_copy::family_document(*destination).string();
  }
  reply_json(response, 200, body);
}

// Writes the family into the folder the shell recorded in the family file, then serves the
// family instead of the single UFO.
void make_family(State& state, httplib::Response& response) {
  if (!state.session) return reply_error(response, 503, "This runtime has no session folder.");
  auto folder = session_folder::family_folder(*state.session);
  if (!folder) return reply_error(response, 500, folder.error());
  // The outer result says whether the record could be read, the inner optional whether a folder
  // was chosen: 500 for the first, 409 for the second.
  if (!*folder) return reply_error(response, 409, "Choose a family folder first.");

  std::lock_guard lock(state.mutex);
  if (auto usable = family::check(state.project, **folder); !usable) {
    return reply_error(response, 409, usable.error());
  }
  // What fails from here on is the disk, not the choice.
  auto document = family::write(state.project, **folder);
  if (!document) return reply_error(response, 500, document.error());
  // The new family is read back from disk, so what is served is what was written. Until
  // serve_project succeeds, the single UFO stays the project in state.
  auto opened = project::open(*document);
  if (!opened) return reply_error(response, 500, opened.error());
  // serve_project relies on the mutex already held here while it replaces the project and the
  // store.
  if (auto served = serve_project(state, std::move(*opened)); !served) {
    return reply_error(response, 500, served.error());
  }
  // Announced only once the family is in place, so a page that reacts by reading again meets the
  // new project.
  state.changes.add({{"project", "", {}, {}}}, false);
  // Records the family's sources in the session folder, as the start of a session does when it
  // opens a designspace.
  if (auto written = session_folder::write_sources(*state.session, project::sources(state.project));
      !written) {
    return reply_error(response, 500, written.error());
  }
  reply_json(response, 200, {{"document", document->string()}});
}

}  // namespace

void install_project_actions(httplib::Server& http, State& state) {
  http.Post("/api/export", [&state](const httplib::Request& request, httplib::Response& response) {
    export_project(state, request, response);
  });
  // 160 bits at 6 per character need 27 characters, since 26 hold only 156. A path with any other
  // length or alphabet does not match, and the group is what download reads as matches[1].
  http.Get(R"(/api/download/([A-Za-z0-9_-]{27}))",
           [&state](const httplib::Request& request, httplib::Response& response) {
             download(state, request, response);
           });
  http.Post("/api/duplicate",
            [&state](const httplib::Request& request, httplib::Response& response) {
              duplicate(state, request, response);
            });
  http.Get("/api/family", [&state](const httplib::Request&, httplib::Response& response) {
    json folder = nullptr;
    if (state.session) {
      auto chosen = session_folder::family_folder(*state.session);
      if (!chosen) return reply_error(response, 500, chosen.error());
      // With no session or no folder chosen yet the reply is 200 with a null folder; only a failed
      // lookup is an error.
      if (*chosen) folder = (*chosen)->string();
    }
    reply_json(response, 200, {{"folder", folder}});
  });
  // The request is not looked at: the target folder comes from the session's record, not from the
  // page.
  http.Post("/api/family", [&state](const httplib::Request&, httplib::Response& response) {
    make_family(state, response);
  });
}

}  // namespace kavlo_local::server

#pragma once

// The runtime's HTTP surface on 127.0.0.1: the editor page's files, its JSON API, and the two
// calls the shell makes itself (api/download/<token> and api/duplicate).

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "project/project.hpp"
#include "store/font_store.hpp"
#include "server/changes.hpp"
#include "server/downloads.hpp"
#include "server/session_folder.hpp"

namespace kavlo_local::server {

struct State {
  std::filesystem::path runtime_folder;
  std::optional<session_folder::Session> session;
  downloads::Store downloads;

  // Guards `project` and `store`, and is held through every action that writes files, so
  // writes to the project are serialised and a duplicate never copies a project that a write
  // is changing.
  std::mutex mutex;
  project::Project project;
  store::Store store;  // the project in memory

  changes::Log changes;
};

// Serves `project` from now on: reads it into the store. The caller holds
// `mutex`, or serves no requests yet.
support::Status serve_project(State& state, project::Project project);

void install(httplib::Server& http, State& state);

// Turns an exception that escapes a route (a reader meeting a type it did not expect) into a
// 500 whose JSON error is the exception's text, so no request can end the process.
void answer_exceptions(httplib::Server& http);

// Refuses requests that name another host or come from another origin's page, so a web page
// in a browser cannot reach the runtime through a rebound host name or a cross-site request.
// The shell's proxy sends neither an Origin nor another host. With a `secret`, requests that
// do not carry it in the protocol's secret header are refused too, so other local processes
// get nothing.
void admit_only_loopback(httplib::Server& http, int port, const std::string& secret);

// Replies shared by the route files.
void reply_json(httplib::Response& response, int status, const nlohmann::json& body);
void reply_error(httplib::Response& response, int status, const std::string& text);

// Routes that write or hand out project files: export, download, duplicate, family.
void install_project_actions(httplib::Server& http, State& state);

// The font API: project, layers, glyphs, outlines, glyph, font info, kerning, changes.
void install_font_routes(httplib::Server& http, State& state);

}  // namespace kavlo_local::server

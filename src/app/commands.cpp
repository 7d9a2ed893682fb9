/*
 * Connects the commands a page can call by name to the functions that do the work.
 * dispatch_command offers a call to the page API first, then looks the name up in kCommands and
 * runs the entry at once or as a pool task, as its Runs value says. The small functions between
 * read the arguments, call one function of another module and turn its result into JSON or pass
 * its failure on. They keep no state of their own; what they need comes in through app, args and
 * view.
 */
#include "app/commands.hpp"

#include <algorithm>
#include <array>

#include "cloud/commands.hpp"
#include "core/command_args.hpp"
#include "core/page_api.hpp"
#include "local/close_project.hpp"
#include "local/family.hpp"
#include "local/open_project.hpp"
#include "local/project_inputs.hpp"
#include "menus/menu_sync.hpp"
#include "project_files/drafts.hpp"
#include "project_files/duplicate.hpp"
#include "project_files/export_saving.hpp"
#include "update/update_commands.hpp"
#include "windows/project_windows.hpp"

namespace kavlo::app {

namespace {

using core::App;
using core::CommandArgs;
using platform::Json;
using support::Result;

// Where a command's body runs: inside the handler on the main thread, or as a pool task.
enum class Runs { kHandler, kTask };

using CommandFn = Result<Json> (*)(App&, const CommandArgs&, const std::string& view);

// One row of the command table. Leaving after_success out means that nothing follows the answer.
struct Command {
  std::string_view name;
  Runs runs;
  CommandFn run;
  // Runs after a successful answer has been handed to the page.
  void (*after_success)(App&) = nullptr;
};

// For commands that have nothing to return: success becomes JSON null and a failure is passed on
// unchanged.
Result<Json> done(const support::Status& status) {
  if (!status) return status.failure();
  return Json(nullptr);
}

// The test on action catches a failed read of the argument; what the argument may hold is left to
// windows::new_project_window.
Result<Json> new_project_window(App& app, const CommandArgs& args, const std::string& view) {
  auto action = args.optional_text("action");
  if (!action) return action.failure();
  return done(windows::new_project_window(app, view, *action));
}

Result<Json> resume_project(App& app, const CommandArgs&, const std::string& view) {
  return done(windows::resume_project(app, view));
}

// Reads all four arguments before it opens anything, so a bad one ends the command without effect.
// The first failure in reading order is the one reported.
Result<Json> open_project(App& app, const CommandArgs& args, const std::string& view) {
  auto project = args.text("project");
  if (!project) return project.failure();
  auto charset = args.optional_text("charset");
  if (!charset) return charset.failure();
  auto source = args.optional_text("source");
  if (!source) return source.failure();
  auto destination = args.optional_text("destination");
  if (!destination) return destination.failure();
  // Designated initializers must follow the order in which the members are declared, which is why
  // destination comes first here although it is read last. The strings are moved, so the locals
  // are not to be used afterwards.
  local::OpenRequest request{std::move(*project),
                             {.destination = std::move(*destination),
                              .charset = std::move(*charset),
                              .source = std::move(*source)}};
  return done(local::open_project(app, view, request));
}

// Needs no App, but keeps the parameter so that its signature fits CommandFn.
Result<Json> project_destination(App&, const CommandArgs& args, const std::string& view) {
  auto project = args.text("project");
  if (!project) return project.failure();
  auto token = local::project_destination(view, *project);
  if (!token) return token.failure();
  return Json(std::move(*token));
}

// The optional next argument is checked before closing starts, so a call that fails there leaves
// the project open.
Result<Json> close_project(App& app, const CommandArgs& args, const std::string& view) {
  auto next = args.optional_text("next");
  if (!next) return next.failure();
  return done(local::close_project(app, view, *next));
}

Result<Json> open_original(App& app, const CommandArgs&, const std::string& view) {
  return done(local::open_original(app, view));
}

Result<Json> pick_project(App& app, const CommandArgs& args, const std::string& view) {
  auto given = args.optional_text("path");
  if (!given) return given.failure();
  auto path = local::pick_project(app, view, *given);
  if (!path) return path.failure();
  // Two levels are unwrapped: the outer result tells failure from success, the inner one whether
  // there is a path. Without a path the page gets null, not an error.
  return *path ? Json(std::move(**path)) : Json(nullptr);
}

Result<Json> import_kind(App& app, const CommandArgs& args, const std::string& view) {
  auto source = args.text("source");
  if (!source) return source.failure();
  auto kind = local::import_kind(app, view, *source);
  if (!kind) return kind.failure();
  return Json(std::move(*kind));
}

Result<Json> project_charsets(App& app, const CommandArgs&, const std::string& view) {
  auto charsets = local::project_charsets(app, view);
  if (!charsets) return charsets.failure();
  // The answer is a list of [id, title] pairs in the order received, and an empty list when there
  // are none.
  Json list = Json::array();
  for (auto& [id, title] : *charsets) {
    list.push_back(Json::array({std::move(id), std::move(title)}));
  }
  return list;
}

Result<Json> choose_family_folder(App& app, const CommandArgs&, const std::string& view) {
  auto chosen = local::choose_family_folder(app, view);
  if (!chosen) return chosen.failure();
  return Json(*chosen);
}

Result<Json> remember_family(App& app, const CommandArgs&, const std::string& view) {
  return done(local::remember_family(app, view));
}

// Token, format and name must all be readable before saving begins; the page gets null on success.
Result<Json> save_export(App& app, const CommandArgs& args, const std::string& view) {
  auto token = args.text("token");
  if (!token) return token.failure();
  auto format = args.text("format");
  if (!format) return format.failure();
  auto name = args.text("name");
  if (!name) return name.failure();
  return done(project_files::save_export(app, view, *token, *format, *name));
}

// Answers with the value save_project_draft returns, unlike save_export, which reports only
// success.
Result<Json> save_project_draft(App& app, const CommandArgs& args, const std::string& view) {
  auto snapshot = args.text("snapshot");
  if (!snapshot) return snapshot.failure();
  auto saved = project_files::save_project_draft(app, view, *snapshot);
  if (!saved) return saved.failure();
  return Json(*saved);
}

Result<Json> duplicate_project(App& app, const CommandArgs& args, const std::string& view) {
  auto revision = args.text("revision");
  if (!revision) return revision.failure();
  return done(project_files::duplicate_project(app, view, *revision));
}

// Both lists are read before the menu is touched, so a failure in the second cannot leave a
// half-applied update. Runs in the handler, so the menu call is finished when dispatch_command
// returns.
Result<Json> update_menu(App& app, const CommandArgs& args, const std::string& view) {
  auto enabled = args.text_list("enabled");
  if (!enabled) return enabled.failure();
  auto checked = args.text_list("checked");
  if (!checked) return checked.failure();
  return done(menus::update_menu(app, view, std::move(*enabled), std::move(*checked)));
}

// Returns the result of the cloud call directly, so its failure needs no separate branch.
Result<Json> cloud_projects(App& app, const CommandArgs&, const std::string& view) {
  return cloud::cloud_projects(app, view);
}

Result<Json> cloud_account(App& app, const CommandArgs&, const std::string& view) {
  auto name = cloud::cloud_account(app, view);
  if (!name) return name.failure();
  // Null tells the page that there is no account name; a failed lookup has already returned above.
  return *name ? Json(std::move(**name)) : Json(nullptr);
}

Result<Json> cloud_sign_out(App& app, const CommandArgs&, const std::string& view) {
  return done(cloud::cloud_sign_out(app, view));
}

Result<Json> open_cloud_project(App& app, const CommandArgs& args, const std::string& view) {
  auto uid = args.text("uid");
  if (!uid) return uid.failure();
  return done(cloud::open_cloud_project(app, view, *uid));
}

// The cloud counterpart of save_export: it takes a ticket in place of a token and also returns a
// value to the page.
Result<Json> save_cloud_export(App& app, const CommandArgs& args, const std::string& view) {
  auto ticket = args.text("ticket");
  if (!ticket) return ticket.failure();
  auto format = args.text("format");
  if (!format) return format.failure();
  auto name = args.text("name");
  if (!name) return name.failure();
  auto saved = cloud::save_cloud_export(app, view, *ticket, *format, *name);
  if (!saved) return saved.failure();
  return Json(*saved);
}

Result<Json> check_updates(App& app, const CommandArgs&, const std::string& view) {
  auto offer = update::check_updates(app, view);
  if (!offer) return offer.failure();
  // No offer is a normal answer, null, and must be ruled out before the offer is unpacked below.
  if (!*offer) return Json(nullptr);
  auto& [version, notes] = **offer;
  // The page receives [version, notes], with null in second place when the offer has no notes, so
  // the array has two elements either way.
  return Json::array({std::move(version), notes ? Json(std::move(*notes)) : Json(nullptr)});
}

// Only reports whether the installation succeeded; the restart is attached to this command's row
// in the table.
Result<Json> install_update(App& app, const CommandArgs& args, const std::string& view) {
  auto version = args.text("version");
  if (!version) return version.failure();
  return done(update::install_update(app, view, *version));
}

// Commands whose behaviour is built; a page calling any other name is told it does not exist.
constexpr std::array kCommands = {
    Command{"open_project", Runs::kTask, open_project},
    Command{"project_destination", Runs::kHandler, project_destination},
    Command{"close_project", Runs::kTask, close_project},
    Command{"open_original", Runs::kTask, open_original},
    Command{"pick_project", Runs::kTask, pick_project},
    Command{"import_kind", Runs::kTask, import_kind},
    Command{"project_charsets", Runs::kHandler, project_charsets},
    Command{"choose_family_folder", Runs::kTask, choose_family_folder},
    // A task, not a handler: it waits for the session registry, which the main thread never
    // does, since a task may hold the registry while it waits for the main thread.
    Command{"remember_family", Runs::kTask, remember_family},
    Command{"save_export", Runs::kTask, save_export},
    Command{"save_project_draft", Runs::kTask, save_project_draft},
    Command{"duplicate_project", Runs::kTask, duplicate_project},
    Command{"cloud_projects", Runs::kTask, cloud_projects},
    Command{"cloud_account", Runs::kTask, cloud_account},
    Command{"cloud_sign_out", Runs::kTask, cloud_sign_out},
    Command{"open_cloud_project", Runs::kTask, open_cloud_project},
    Command{"save_cloud_export", Runs::kTask, save_cloud_export},
    Command{"update_menu", Runs::kHandler, update_menu},
    Command{"new_project_window", Runs::kTask, new_project_window},
    Command{"resume_project", Runs::kTask, resume_project},
    Command{"check_updates", Runs::kTask, check_updates},
    // The restart waits for the answer, so that the page hears of the success first.
    Command{"install_update", Runs::kTask, install_update, update::restart},
};

}  // namespace

// Every call gets its answer through reply: from the page API, from the unknown-name branch or
// from the command itself.
void dispatch_command(core::App& app, const std::string& name, Json args, const std::string& view,
                      platform::Reply reply) {
  // Comes before the table lookup, so a name the page API handles does not reach kCommands.
  if (handle_page_api(app, name, args, view, reply)) return;
  auto command = std::find_if(kCommands.begin(), kCommands.end(),
                              [&](const Command& c) { return c.name == name; });
  if (command == kCommands.end()) {
    reply(support::fail("command " + name + " not found"));
    return;
  }
  // The closure may run after this call has returned, so it owns its copies of name and view and
  // takes over args and reply. Only app is held by reference and must outlive the task; command
  // points into a table that lives as long as the program.
  auto run = [&app, command, name, args = std::move(args), view, reply = std::move(reply)] {
    Result<Json> result = command->run(app, CommandArgs(name, args), view);
    // Read before the result is moved into reply, since the moved-from result should not be asked
    // afterwards.
    const bool succeeded = result.has_value();
    reply(std::move(result));
    // Skipped after a failure, so a failed install_update does not restart the app. It runs on the
    // same thread as the command body.
    if (succeeded && command->after_success) command->after_success(app);
  };
  // A handler command occupies the calling thread until it has answered; a task is only queued
  // here and answers later.
  if (command->runs == Runs::kHandler) {
    run();
  } else {
    app.tasks.submit(std::move(run));
  }
}

}  // namespace kavlo::app

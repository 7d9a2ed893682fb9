#include "app/commands.hpp"

#include <algorithm>
#include <array>

#include "app/command_args.hpp"
#include "app/page_api.hpp"
#include "app/project_windows.hpp"
#include "menus/project_menu.hpp"

namespace app {

namespace {

using platform::Json;
using support::Result;

// Where a command's body runs: inside the handler on the main thread, or as a pool task.
enum class Runs { handler, task };

using CommandFn = Result<Json> (*)(App&, const CommandArgs&, const std::string& view);

struct Command {
  std::string_view name;
  Runs runs;
  CommandFn run;
};

Result<Json> done(const support::Status& status) {
  if (!status) return support::fail(status.error());
  return Json(nullptr);
}

Result<Json> new_project_window(App& app, const CommandArgs& args, const std::string& view) {
  auto action = args.optional_text("action");
  if (!action) return support::fail(action.error());
  return done(project_windows::new_project_window(app, view, *action));
}

Result<Json> resume_project(App& app, const CommandArgs&, const std::string& view) {
  return done(project_windows::resume_project(app, view));
}

Result<Json> update_menu(App& app, const CommandArgs& args, const std::string& view) {
  auto enabled = args.text_list("enabled");
  if (!enabled) return support::fail(enabled.error());
  auto checked = args.text_list("checked");
  if (!checked) return support::fail(checked.error());
  return done(project_menu::update_menu(app, view, std::move(*enabled), std::move(*checked)));
}

// Commands whose behaviour is built; a page calling any other name is told it does not exist.
constexpr std::array kCommands = {
    Command{"update_menu", Runs::handler, update_menu},
    Command{"new_project_window", Runs::task, new_project_window},
    Command{"resume_project", Runs::task, resume_project},
};

}  // namespace

void dispatch_command(App& app, const std::string& name, Json args, const std::string& view,
                      platform::Reply reply) {
  if (handle_page_api(app, name, args, view, reply)) return;
  auto command = std::find_if(kCommands.begin(), kCommands.end(),
                              [&](const Command& c) { return c.name == name; });
  if (command == kCommands.end()) {
    reply(support::fail("command " + name + " not found"));
    return;
  }
  auto run = [&app, command, name, args = std::move(args), view, reply = std::move(reply)] {
    reply(command->run(app, CommandArgs(name, args), view));
  };
  if (command->runs == Runs::handler) {
    run();
  } else {
    app.tasks.spawn(std::move(run));
  }
}

}  // namespace app

/*
 * Turns the argument list into one of three kinds of run and builds the usage text shown when that
 * fails. A cloud flag is looked for first and settles the result alone; otherwise one pass
 * collects the values, after which an inspection is recognised or a session is checked for its
 * project and port. The first problem found ends parsing with a message. Nothing here touches the
 * disk, so a project path may name something still to be created.
 */
#include "server/options.hpp"

#include <algorithm>
#include <charconv>

#include "support/runtime_protocol.hpp"

namespace kavlo_local::options {

namespace fs = std::filesystem;
namespace protocol = support::runtime_protocol;

namespace {

// "/fonts/Sans.ufo/" and "/fonts//Sans.ufo" name the same project as "/fonts/Sans.ufo".
fs::path tidy(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // A trailing slash leaves an empty file name, which parent_path removes. The root "/" also has
  // an empty file name but no relative part, so it stays as it is.
  if (normal.filename().empty() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

support::Result<Options> parse(const std::vector<std::string>& arguments) {
  Options options;
  for (const auto& [flag, run] : {std::pair{protocol::kCloudLogin, CloudRun::kLogin},
                                  std::pair{protocol::kCloudRefresh, CloudRun::kRefresh},
                                  std::pair{protocol::kCloudLogout, CloudRun::kLogout}}) {
    if (std::find(arguments.begin(), arguments.end(), flag) == arguments.end()) continue;
    if (arguments.size() != 1) return support::fail(std::string(flag) + " stands alone");
    options.cloud = run;
    return options;
  }
  Session session;
  std::optional<std::string> project, port, inspect;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    // Takes the next argument whatever it looks like and advances i, so the loop does not read it
    // again as a flag.
    auto value = [&](std::optional<std::string>& slot) -> support::Status {
      if (i + 1 == arguments.size()) return support::fail(flag + " needs a value");
      if (slot) return support::fail(flag + " is given twice");
      slot = arguments[++i];
      return {};
    };
    // This slot is new on each pass, so value cannot notice a repeated import flag; the check on
    // session.import_file does.
    std::optional<std::string> import_file;
    support::Status status;
    if (flag == protocol::kOpenExisting) {
      session.open_existing = true;
    } else if (flag == protocol::kParentStdin) {
      session.parent_stdin = true;
    } else if (flag == protocol::kDestination) {
      status = value(session.destination);
    } else if (flag == protocol::kCharset) {
      status = value(session.charset);
    } else if (flag == protocol::kImportFile) {
      status = value(import_file);
      if (status) {
        if (session.import_file) return support::fail(flag + " is given twice");
        session.import_file = fs::path(*import_file);
      }
    } else if (flag == protocol::kProject) {
      status = value(project);
    } else if (flag == protocol::kPort) {
      status = value(port);
    } else if (flag == protocol::kInspectImport) {
      status = value(inspect);
    } else {
      return support::fail("unknown argument " + flag);
    }
    if (!status) return status.failure();
  }

  if (inspect) {
    // The flag and its value make exactly two arguments, so a larger count means something else
    // was given too.
    if (arguments.size() != 2) {
      return support::fail(std::string(protocol::kInspectImport) + " stands alone");
    }
    options.inspection = Inspection{fs::path(*inspect)};
    return options;
  }
  if (!project || project->empty()) {
    return support::fail(std::string(protocol::kProject) + " is required");
  }
  if (!port) return support::fail(std::string(protocol::kPort) + " is required");
  // The port is parsed straight into 16 bits: 65535 passes, 70000 is out of range and "80a" leaves
  // text over. 0 is accepted and makes the server bind to any free port.
  auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), session.port);
  if (error != std::errc() || end != port->data() + port->size()) {
    return support::fail("invalid port " + *port);
  }
  session.project = tidy(fs::path(*project));
  options.session = std::move(session);
  return options;
}

std::string usage() {
  using namespace protocol;
  // As wide as "usage: kavlo-local ", 19 columns, so the second line of options starts under the
  // first option.
  const std::string indent = "                   ";
  return std::string("usage: kavlo-local [") + kOpenExisting + "] [" + kDestination + " TOKEN] [" +
         kCharset + " ID]\n" + indent + "[" + kImportFile + " PATH] " + kProject + " PATH " +
         kPort + " PORT [" + kParentStdin + "]\n       kavlo-local " + kInspectImport +
         " PATH\n       kavlo-local " + kCloudLogin + " | " + kCloudRefresh + " | " + kCloudLogout +
         "\n";
}

}  // namespace kavlo_local::options

#include "server/options.hpp"

#include <algorithm>
#include <charconv>

namespace options {

namespace fs = std::filesystem;

namespace {

// "/fonts/Sans.ufo/" and "/fonts//Sans.ufo" name the same project as "/fonts/Sans.ufo".
fs::path tidy(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (normal.filename().empty() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

support::Result<Options> parse(const std::vector<std::string>& arguments) {
  Options options;
  for (const auto& [flag, run] : {std::pair{"--cloud-login", CloudRun::kLogin},
                                  std::pair{"--cloud-refresh", CloudRun::kRefresh},
                                  std::pair{"--cloud-logout", CloudRun::kLogout}}) {
    if (std::find(arguments.begin(), arguments.end(), flag) == arguments.end()) continue;
    if (arguments.size() != 1) return support::fail(std::string(flag) + " stands alone");
    options.cloud = run;
    return options;
  }
  Session session;
  std::optional<std::string> project, port, inspect;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    auto value = [&](std::optional<std::string>& slot) -> support::Status {
      if (i + 1 == arguments.size()) return support::fail(flag + " needs a value");
      if (slot) return support::fail(flag + " is given twice");
      slot = arguments[++i];
      return {};
    };
    std::optional<std::string> import_file;
    support::Status status;
    if (flag == "--open-existing") {
      session.open_existing = true;
    } else if (flag == "--parent-stdin") {
      session.parent_stdin = true;
    } else if (flag == "--destination") {
      status = value(session.destination);
    } else if (flag == "--charset") {
      status = value(session.charset);
    } else if (flag == "--import-file") {
      status = value(import_file);
      if (status) {
        if (session.import_file) return support::fail("--import-file is given twice");
        session.import_file = fs::path(*import_file);
      }
    } else if (flag == "--project") {
      status = value(project);
    } else if (flag == "--port") {
      status = value(port);
    } else if (flag == "--inspect-import") {
      status = value(inspect);
    } else {
      return support::fail("unknown argument " + flag);
    }
    if (!status) return support::fail(status.error());
  }

  if (inspect) {
    if (arguments.size() != 2) return support::fail("--inspect-import stands alone");
    options.inspection = Inspection{fs::path(*inspect)};
    return options;
  }
  if (!project || project->empty()) return support::fail("--project is required");
  if (!port) return support::fail("--port is required");
  auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), session.port);
  if (error != std::errc() || end != port->data() + port->size()) {
    return support::fail("invalid port " + *port);
  }
  session.project = tidy(fs::path(*project));
  options.session = std::move(session);
  return options;
}

}  // namespace options

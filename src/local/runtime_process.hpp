#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/url.hpp"

namespace kavlo::local {

using support::Result;

// What a session run asks of the runtime besides the project; each part is optional.
struct SessionOptions {
  std::optional<std::string> destination = {};  // token from project_destination
  std::optional<std::string> charset = {};
  std::optional<std::string> source = {};  // font file to import
};

// The address a runtime announced: as written, without surrounding white space, and parsed.
struct RuntimeAddress {
  std::string text;
  support::Url url;
};

// A runtime that has announced a valid address and is not yet registered.
struct StartedRuntime {
  support::Child child;  // standard input still open: closing it tells the runtime to end
  RuntimeAddress address;
  support::TempDir temp_dir;
  // What the runtime wants on every request, in support::runtime_protocol::kSecretHeader.
  std::string secret;
};

// A runtime that has not reported within this time is taken to be hung.
inline constexpr std::chrono::milliseconds kStartupTimeout = std::chrono::seconds(45);

// The runtime executable: "KAVLO_LOCAL_RUNTIME" when set (unchecked), otherwise its place in
// the resource directory.
Result<std::filesystem::path> runtime_path(core::App& app);

// The session run's command line, starting with the runtime itself.
std::vector<std::string> session_arguments(const std::filesystem::path& runtime,
                                           const SessionOptions& options,
                                           const std::filesystem::path& project);

// Starts a runtime for the project and waits for its address, until `timeout` or until `stop`
// is requested. On failure no child is left: it was killed and reaped, or never started.
// `timeout` is shortened only by tests.
Result<StartedRuntime> start_runtime(const std::filesystem::path& runtime,
                                     const SessionOptions& options,
                                     const std::filesystem::path& project,
                                     std::chrono::milliseconds timeout = kStartupTimeout,
                                     std::stop_token stop = {});

// Removes the session folders (each holds its runtime's "sources.json" and family file) that
// a shell which has since ended, killed or crashed, left in the temporary directory.
void remove_abandoned_session_folders();

// Interprets the runtime's first output line: its address, or the error to show.
Result<RuntimeAddress> startup_url(std::string_view line);

// Source key to path, as the runtime listed them in "sources.json" (missing file: none). Read
// with the own-file reader, so a link, a pipe or a device in its place is an error, at once.
using SourcePaths = std::map<std::string, std::filesystem::path>;
Result<SourcePaths> source_paths(const std::filesystem::path& dir);

}  // namespace kavlo::local

/*
 * Starts the local runtime as a child process and turns the first line it prints into a checked
 * address. start_runtime creates the session folder, spawns the child and hands its two output
 * pipes to detached threads, then waits on a one-shot channel that the stdout thread or a stop
 * request fills. startup_url judges the line that arrives. Once the child is spawned, each failure
 * kills and reaps it before returning; success moves child, address, folder and secret to the
 * caller together. source_paths later reads back a file from such a folder.
 */
#include "local/runtime_process.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "support/ascii.hpp"
#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/oneshot.hpp"
#include "support/runtime_protocol.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace kavlo::local {

namespace {

namespace protocol = support::runtime_protocol;

constexpr const char* kRuntimeVariable = "KAVLO_LOCAL_RUNTIME";
constexpr std::size_t kSecretLength = 43;  // about 256 bits
constexpr const char* kRuntimeInResources = "local-runtime/kavlo-local/kavlo-local";
// Shared by start_runtime, which creates folders under this prefix, and
// remove_abandoned_session_folders, which looks for it; with two different values, leftover
// folders would never be found.
constexpr const char* kTempPrefix = "kavlo-";

constexpr const char* kCouldNotStart = "Could not start the local process: ";
constexpr const char* kNoOutput = "Could not access the local process output stream.";
constexpr const char* kExitedEarly = "The local process exited before reporting its address.";
constexpr const char* kNoAddress =
    "The local process did not report its address within 45 seconds.";
constexpr const char* kInvalidAddress = "The local process returned an invalid address.";
constexpr const char* kUnexpected = "Unexpected response from the local process: ";
constexpr const char* kAbandoned = "The local process was stopped before it reported its address.";

constexpr std::size_t kReadBuffer = 8192;

using FirstLine = support::Oneshot<Result<std::string>>;

// Refuses a line that is not UTF-8 here, so the waiting side gets either valid text or an error.
Result<std::string> checked_line(std::string line) {
  if (!support::valid_utf8(line)) return support::fail(support::kNotUtf8);
  return line;
}

// Sends the first line of the runtime's output (or why there is none), then keeps draining
// the pipe until it ends so that a talkative runtime never blocks on a full pipe.
void read_stdout(support::UniqueFd out, std::shared_ptr<FirstLine> first_line) {
  // Once set, later output is read and dropped. Each way out of the loop has sent something by
  // then, so the waiter does not sit out its full timeout when the pipe ends early.
  bool sent = false;
  std::string pending;
  char buffer[kReadBuffer];
  for (;;) {
    const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (!sent) first_line->send(support::os_error(errno));
      break;
    }
    if (n == 0) {
      if (!sent && pending.empty()) first_line->send(support::fail(kExitedEarly));
      // Output that ends without a newline still counts as a line: a last unfinished error message
      // reaches the user instead of the generic early-exit text.
      if (!sent && !pending.empty()) first_line->send(checked_line(std::move(pending)));
      break;
    }
    if (sent) continue;
    pending.append(buffer, static_cast<std::size_t>(n));
    // A read can stop anywhere, so the line may take several rounds: "ab" then "c\r\nd" gives
    // "abc", and the "d" is dropped.
    const auto end = pending.find('\n');
    if (end == std::string::npos) continue;
    std::string line = pending.substr(0, end);
    if (line.ends_with('\r')) line.pop_back();
    first_line->send(checked_line(std::move(line)));
    sent = true;
    std::string().swap(pending);
  }
  first_line->close();
}

void copy_stderr(support::UniqueFd err) {
  char buffer[kReadBuffer];
  for (;;) {
    const ssize_t n = ::read(err.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A write may take only part of the buffer, so the loop goes on from the first unwritten byte.
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w =
          ::write(STDERR_FILENO, buffer + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;  // our own standard error is gone; keep draining the child's
      written += w;
    }
  }
}

}  // namespace

Result<std::filesystem::path> runtime_path(core::App& app) {
  if (const char* configured = std::getenv(kRuntimeVariable)) {
    return std::filesystem::path(configured);
  }
  auto resources = app.shell.resource_dir();
  if (!resources) return resources.failure();
  return std::filesystem::path(*resources) / kRuntimeInResources;
}

std::vector<std::string> session_arguments(const std::filesystem::path& runtime,
                                           const SessionOptions& options,
                                           const std::filesystem::path& project) {
  using namespace protocol;
  std::vector<std::string> argv = {runtime.string()};
  // Opening an existing project is the default mode; a charset or an import source replaces it,
  // while a destination alone does not.
  if (!options.charset && !options.source) argv.push_back(kOpenExisting);
  if (options.destination) argv.insert(argv.end(), {kDestination, *options.destination});
  if (options.charset) argv.insert(argv.end(), {kCharset, *options.charset});
  if (options.source) argv.insert(argv.end(), {kImportFile, *options.source});
  // Port 0 names no fixed port, so the real one is known only from the address the runtime
  // announces.
  argv.insert(argv.end(), {kProject, project.string(), kPort, "0", kParentStdin});
  return argv;
}

Result<StartedRuntime> start_runtime(const std::filesystem::path& runtime,
                                     const SessionOptions& options,
                                     const std::filesystem::path& project,
                                     std::chrono::milliseconds timeout, std::stop_token stop) {
  // The family file lives in the session's folder, so the folder has to exist first.
  auto temp_dir = support::TempDir::create_owned(kTempPrefix);
  if (!temp_dir) return temp_dir.failure();
  // The secret travels in the environment, not in the arguments, because command lines show up in
  // process listings. The caller gets the same value back in StartedRuntime.
  std::string secret = support::random_name(kSecretLength);
  auto spawned = support::spawn({
      .argv = session_arguments(runtime, options, project),
      .env_set = {{protocol::kFamilyVariable, (temp_dir->path() / protocol::kFamilyFile).string()},
                  {protocol::kSecretVariable, secret}},
      .in = support::Stdio::kPipe,
      .out = support::Stdio::kPipe,
      .err = support::Stdio::kPipe,
  });
  // No child exists yet, so this returns directly instead of going through the helper below, which
  // kills one.
  if (!spawned) return support::fail(spawned.error_kind(), kCouldNotStart + spawned.error());
  support::Child child = std::move(*spawned);
  // Holds the child by reference, so it must not be called once the child has been moved into the
  // result. It reaps the runtime before temp_dir goes out of scope, so the folder is not deleted
  // under a running process.
  auto failed = [&child](std::string text) {
    child.kill_and_reap();
    return support::fail(std::move(text));
  };

  support::UniqueFd out = child.take_stdout();
  if (!out) return failed(kNoOutput);
  // Shared because the detached reader outlives this call: it drains the pipe for as long as the
  // runtime runs, and after a timeout it may still send.
  auto first_line = std::make_shared<FirstLine>();
  try {
    std::thread(read_stdout, std::move(out), first_line).detach();
    if (support::UniqueFd err = child.take_stderr()) {
      std::thread(copy_stderr, std::move(err)).detach();
    }
  } catch (const std::system_error& error) {
    return failed(error.code().message());
  }

  std::optional<Result<std::string>> line;
  {
    // The first message wins, so this ends the wait only while the runtime has said nothing.
    std::stop_callback abandon(stop,
                               [&first_line] { first_line->send(support::fail(kAbandoned)); });
    // If stop was requested before the callback was registered, the callback has already run and
    // this returns at once. Leaving the block unregisters it, waiting for a call in progress, so
    // its reference to first_line stays valid.
    line = first_line->wait_for(timeout);
  }
  // An empty optional means the time ran out; an error inside it means the pipe failed or ended,
  // the line was not UTF-8, or the start was abandoned.
  if (!line) return failed(kNoAddress);
  if (!*line) return failed(line->error());
  auto url = startup_url(**line);
  if (!url) return failed(url.error());
  return StartedRuntime{std::move(child), std::move(*url), std::move(*temp_dir), std::move(secret)};
}

void remove_abandoned_session_folders() { support::remove_abandoned(kTempPrefix); }

Result<RuntimeAddress> startup_url(std::string_view line) {
  // The runtime's own refusals are passed on whole, prefix included, as the error text.
  if (line.starts_with(protocol::kNotCreated) || line.starts_with(protocol::kNotOpened)) {
    return support::fail(std::string(line));
  }
  if (!line.starts_with(protocol::kAnnounced)) {
    return support::fail(kUnexpected + std::string(line));
  }
  const std::string_view address =
      support::trim_ascii(line.substr(protocol::kAnnounced.size()), support::kAsciiWhiteSpace);
  // Text that does not parse keeps the parser's error; a well-formed address of the wrong shape
  // gets the fixed message below. With the right host, port 5123 and path "/" pass, but path "/x"
  // or an added "?a=1" does not.
  auto url = support::parse_url(address);
  if (!url) return url.failure();
  // Port 80 is no port here: the parser drops a scheme's default port.
  if (url->scheme != "http" || url->host != protocol::kLoopback || !url->port || url->path != "/" ||
      url->query) {
    return support::fail(kInvalidAddress);
  }
  return RuntimeAddress{std::string(address), std::move(*url)};
}

Result<SourcePaths> source_paths(const std::filesystem::path& dir) {
  // The runtime writes this file, and the registry may be held while it is read.
  auto text = support::read_own_file(dir / protocol::kSourcesFile);
  if (!text) {
    // A missing file means no sources; other read errors are passed on.
    if (text.error_kind() == support::ErrorKind::kNotFound) return SourcePaths{};
    return text.failure();
  }
  auto json = support::parse_json(*text);
  if (!json) return json.failure();
  try {
    SourcePaths sources;
    // The conversion throws unless the document is an object whose values are all strings, so
    // {"a": 1} fails as a whole and no partial map is returned.
    for (const auto& [key, path] : json->get<std::map<std::string, std::string>>()) {
      sources.emplace(key, path);
    }
    return sources;
  } catch (const nlohmann::json::exception& error) {
    return support::fail(error.what());
  }
}

}  // namespace kavlo::local

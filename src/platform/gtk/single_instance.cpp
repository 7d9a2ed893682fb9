#include "platform/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gtk/state.hpp"
#include "support/atomic_file.hpp"
#include "support/fd.hpp"
#include "support/files.hpp"

namespace kavlo::platform::gtk {

namespace {

// How often a start retries when the primary it found let go of the lock in between.
constexpr int kLockAttempts = 3;

// Without a bus, the paths a start hands over wait in a file of their own in this folder of the
// user's runtime folder until the primary, woken by the signal, takes them.
std::filesystem::path handover_folder(const ShellState& state, const char* runtime_dir) {
  return std::filesystem::path(runtime_dir) / (state.options.identifier + ".open");
}

// One file per start, its paths separated by NUL bytes, which no path holds.
support::Status leave_paths(const std::filesystem::path& folder,
                            const std::vector<std::string>& paths) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return support::fail(folder.string() + ": " + support::os_error_text(errno));
  }
  std::string content;
  for (const auto& path : paths) content += path + '\0';
  return support::replace_file(folder, folder / std::to_string(::getpid()), content, 0600);
}

// The handed-over paths, oldest file first; each file is removed once read. Hidden files are
// another start's writes in progress.
std::vector<std::string> take_paths(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!entry->path().filename().string().starts_with('.')) files.push_back(entry->path());
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    std::error_code ignored;
    return std::filesystem::last_write_time(a, ignored) <
           std::filesystem::last_write_time(b, ignored);
  });
  std::vector<std::string> paths;
  for (const auto& file : files) {
    auto content = support::read_own_file(file);
    std::filesystem::remove(file, error);
    if (!content) continue;
    for (std::size_t start = 0, end; (end = content->find('\0', start)) != std::string::npos;
         start = end + 1) {
      if (end > start) paths.push_back(content->substr(start, end - start));
    }
  }
  return paths;
}

gboolean on_wake_signal(gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  guarded_callback([&] {
    const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    std::vector<std::string> paths;
    if (runtime_dir && *runtime_dir) paths = take_paths(handover_folder(state, runtime_dir));
    if (!paths.empty() && state.deliver_events && state.events.open_requested) {
      state.events.open_requested(paths);
    } else {
      present_recent_window(state);
    }
  });
  return G_SOURCE_CONTINUE;
}

support::Result<Instance> claim_lock_file(ShellState& state) {
  const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
  // Nowhere private to the user to meet: every start is its own primary, as without the check.
  if (!runtime_dir || !*runtime_dir) return Instance::kPrimary;
  const std::string path =
      (std::filesystem::path(runtime_dir) / (state.options.identifier + ".lock")).string();
  support::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return support::fail(path + ": " + support::os_error_text(errno));
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_SETLK, &lock) == 0) {
      // The lock lasts as long as this descriptor, which nothing else of ours opens: a record
      // lock ends when its process closes any descriptor of the file.
      state.instance_lock = std::move(fd);
      // Paths left for a primary that ended before it took them are stale by now.
      (void)take_paths(handover_folder(state, runtime_dir));
      state.wake_source = g_unix_signal_add(SIGUSR1, on_wake_signal, &state);
      return Instance::kPrimary;
    }
    if (errno != EACCES && errno != EAGAIN) {
      return support::fail(path + ": " + support::os_error_text(errno));
    }
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_GETLK, &holder) != 0) {
      return support::fail(path + ": " + support::os_error_text(errno));
    }
    // The lock names a live process of this user: only it can hold a lock in the user's own
    // runtime folder, and the lock ends with the process.
    if (holder.l_type == F_UNLCK) continue;
    if (!state.options.open_paths.empty()) {
      auto left = leave_paths(handover_folder(state, runtime_dir), state.options.open_paths);
      if (!left) return left.failure();
    }
    if (::kill(holder.l_pid, SIGUSR1) == 0) return Instance::kHandedOver;
  }
  return support::fail(path + ": the running instance could not be reached");
}

}  // namespace

support::Result<Instance> claim_primary(ShellState& state) {
  GApplication* app = G_APPLICATION(state.app.get());
  GError* raw_error = nullptr;
  if (!g_application_register(app, nullptr, &raw_error)) {
    OwnedError error(raw_error);
    return support::fail(std::string("cannot register the application: ") +
                         (error ? error->message : "unknown error"));
  }
  if (g_application_get_is_remote(app)) {
    // Running it activates the primary, or hands it the paths to open, and then lets go of the
    // bus name that registering took, which a bare activation would leave to the application's
    // destruction (and a warning). The paths are absolute, so none reads as an option.
    std::vector<std::string> words{g_get_prgname() ? g_get_prgname() : state.options.identifier};
    words.insert(words.end(), state.options.open_paths.begin(), state.options.open_paths.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    g_application_run(app, static_cast<int>(argv.size() - 1), argv.data());
    return Instance::kHandedOver;
  }
  if (g_application_get_dbus_connection(app)) return Instance::kPrimary;
  return claim_lock_file(state);
}

void present_recent_window(ShellState& state) {
  // GTK keeps the application's windows in the order they last had the focus.
  GList* windows = gtk_application_get_windows(state.app.get());
  if (windows) gtk_window_present(GTK_WINDOW(windows->data));
}

}  // namespace kavlo::platform::gtk

#pragma once

// One GtkShell for the whole test program: its loop runs on the main thread while the tests
// drive it from a worker through the public interface, as the program's tasks do.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "eventually.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kavlo::gtk_e2e {

using platform::Json;
using platform::Result;

inline constexpr const char* kTestScheme = "kavlo-test";
inline constexpr const char* kSchemePage = "kavlo-test://localhost/page";
inline constexpr const char* kAssetPage = "shell-test-app://localhost/index.html";
inline constexpr const char* kResourceFolder = "shell-test-resources";
// Small, so that tests can pass them cheaply.
inline constexpr std::size_t kRequestBodyLimit = std::size_t{4} << 20;
inline constexpr std::size_t kBridgeMessageLimit = std::size_t{20} << 20;

// Names of the test program's own, unlike the shipped program's, so that a name the backend
// kept to itself shows up as a failure. Pages call the bridge as __testBridge(command, args).
platform::Options test_options();

struct Desktop {
  platform::gtk::GtkShell* shell = nullptr;
  std::string state_file;

  std::mutex mutex;  // guards everything below; the main thread reads it in callbacks
  platform::SchemeHandler scheme;
  platform::CommandHandler commands;
  std::set<std::string> keep_open;
  std::vector<std::string> close_requests;
  std::vector<std::string> destroyed;
  std::vector<std::string> clicks;

  void set_scheme(platform::SchemeHandler handler) {
    std::lock_guard lock(mutex);
    scheme = std::move(handler);
  }
  void set_commands(platform::CommandHandler handler) {
    std::lock_guard lock(mutex);
    commands = std::move(handler);
  }

  template <typename T>
  T read(const T& field) {
    std::lock_guard lock(mutex);
    return field;
  }
};

Desktop& desktop();

// The embedded assets of the test program: index.html and app.js.
platform::AssetLoader test_assets();

// A bar of standard items only: the application menu, File, Edit, Window and Help. The edit
// items leave their text and shortcut to their role; the window's Close names its own.
platform::MenuBar standard_menu_bar();

Result<Json> eval(platform::Shell& shell, const std::string& view, const std::string& script);
inline Result<Json> eval(const std::string& view, const std::string& script) {
  return eval(*desktop().shell, view, script);
}

// The script's value, or the text "error: " and the failure, for comparisons that show both.
inline Json evaluated(const std::string& view, const std::string& script) {
  auto value = eval(view, script);
  return value ? *value : Json("error: " + value.error());
}

// Polls until the condition holds; false when it never did within a generous bound. A poll
// often asks a page, so it asks less often than the headless tests do.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return support::testing::eventually(condition, limit, std::chrono::milliseconds(50));
}

// Waits until the view shows `url` and its document has loaded.
bool loaded(platform::Shell& shell, const std::string& view, const std::string& url);
inline bool loaded(const std::string& view, const std::string& url) {
  return loaded(*desktop().shell, view, url);
}

platform::WindowSpec window_spec(const std::string& label, const std::string& url = "index.html");

// Runs a program to its end and returns its standard output, or the failure text.
std::string run(const std::vector<std::string>& argv);

}  // namespace kavlo::gtk_e2e

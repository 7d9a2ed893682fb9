#pragma once

// An editor view with its local session on the headless desktop, served either by the real
// kavlo-local or by a loopback server that answers as the test says, and a folder of fonts.

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "local/runtime_process.hpp"
#include "runtime_server.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/runtime_protocol.hpp"
#include "support/temp_dir.hpp"

namespace kavlo::project_files_test {

namespace fs = std::filesystem;
using platform::Json;

inline constexpr const char* kWindow = "launcher";
inline constexpr const char* kEditor = "editor-1";

class ProjectFilesTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell.create_window(config.launcher_window));
    ASSERT_TRUE(shell.add_view(kWindow, project_view(kEditor)));
  }

  // Records a session for the editor view whose runtime address is `url`; the child is a
  // stand-in that ends when its input does.
  void add_session(const fs::path& project, const std::string& url) {
    auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
    ASSERT_TRUE(child) << child.error();
    auto temp = support::TempDir::create("kavlo-files-session-");
    ASSERT_TRUE(temp) << temp.error();
    register_session(kWindow, {kEditor, project, url_of(url), std::nullopt, std::move(*child),
                               std::move(*temp)});
  }

  // Starts the real runtime on a new UFO and records its session; the runtime's port.
  int start_runtime(const fs::path& project) {
    auto started = local::start_runtime(KAVLO_TEST_RUNTIME,
                                        {.destination = "new", .charset = "basic-latin"}, project);
    EXPECT_TRUE(started) << started.error();
    if (!started) return 0;
    const int port = *started->address.url.port;
    runtime_secret = started->secret;
    register_session(kWindow, {kEditor, project, std::move(started->address.url), std::nullopt,
                               std::move(started->child), std::move(started->temp_dir),
                               std::move(started->secret)});
    return port;
  }

  // A client of the runtime that start_runtime started, as the shell talks to it.
  std::unique_ptr<httplib::Client> runtime_client(int port) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_default_headers({{support::runtime_protocol::kSecretHeader, runtime_secret}});
    return client;
  }

  std::string runtime_secret;

  // Another project window, labelled `label`, that nothing has opened a project in.
  void add_window(const std::string& label) {
    platform::WindowSpec window = config.launcher_window;
    window.label = label;
    ASSERT_TRUE(shell.create_window(window));
  }

  fs::path session_temp_dir() {
    auto sessions = app.sessions.hold();
    return sessions ? sessions->by_window(kWindow)->temp_dir.path() : fs::path();
  }

  // Makes every later lock of the registry fail, as after a task that failed inside it.
  void poison_registry() {
    try {
      auto held = app.sessions.hold();
      throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
  }

  support::Result<Json> call(const std::string& command, Json args,
                             const std::string& view = kEditor) {
    return shell.invoke(view, command, std::move(args));
  }

  void answer_panel(const fs::path& path) { shell.queue_panel_answer({{path.string()}}); }

  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string read(const fs::path& path) {
    auto content = support::read_file(path);
    return content ? *content : "<unreadable: " + content.error() + ">";
  }

  support::TempDir fonts_dir = *support::TempDir::create("kavlo-files-");
  const fs::path fonts = fs::canonical(fonts_dir.path());
};

}  // namespace kavlo::project_files_test

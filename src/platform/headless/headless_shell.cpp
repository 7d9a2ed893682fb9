/*
 * Starts and ends the in-memory desktop, with its state touched on the loop's thread. Setters wait
 * until the loop has stored their value, so work posted afterwards finds it in place. run() queues
 * the start-up and blocks its caller on m_exit. end_loop(), reached from quit(), the destructor, a
 * failed setup or the closing of the last window, stops the loop and fulfils that promise.
 */
#include "platform/headless/headless_shell.hpp"

#include <cstdio>
#include <filesystem>

namespace kavlo::platform::headless {

HeadlessShell::~HeadlessShell() {
  // Posting keeps the exiting handler on the loop's thread. If the loop has already stopped, the
  // post is dropped and only the join remains.
  m_loop.post([this] { end_loop(); });
  m_loop.join();
}

void HeadlessShell::end_loop() {
  // Posted calls fail from here on, so a task that waits for this thread while holding a lock
  // that the exit handler needs lets go of it instead of deadlocking.
  m_loop.stop();
  if (m_running) {
    m_running = false;
    if (m_events.exiting) m_events.exiting();
  }
  // A promise throws on a second value. After a failed setup 1 is already stored, so 0 must not
  // follow it.
  if (!m_exit_status) {
    m_exit_status = 0;
    m_exit.set_value(0);
  }
}

void HeadlessShell::register_scheme(const std::string& name, SchemeHandler handler) {
  (void)m_loop.call([&] { m_schemes[name] = std::move(handler); });
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
  (void)m_loop.call([&] { m_commands = std::move(handler); });
}

void HeadlessShell::set_assets(AssetLoader) {}

void HeadlessShell::set_events(Events events) {
  (void)m_loop.call([&] { m_events = std::move(events); });
}

void HeadlessShell::enable_window_state(const std::string&) {}

int HeadlessShell::run(std::vector<WindowSpec> first_windows, std::function<Status()> setup) {
  auto exit = m_exit.get_future();
  m_loop.post([this, first_windows = std::move(first_windows), setup = std::move(setup)] {
    m_running = true;
    for (const auto& spec : first_windows) {
      if (Status created = create_window(spec); !created) {
        std::fprintf(stderr, "%s\n", created.error().c_str());
      }
    }
    if (Status ready = setup(); !ready) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
      // Cleared before end_loop() so that exiting is not reported when setup has failed.
      m_running = false;
      m_exit_status = 1;
      m_exit.set_value(1);
      end_loop();
    }
  });
  return exit.get();
}

void HeadlessShell::quit() {
  // Work queued before this still runs first.
  m_loop.post([this] { end_loop(); });
}

Status HeadlessShell::run_on_main(std::function<void()> fn) { return m_loop.call(std::move(fn)); }

bool HeadlessShell::on_main_thread() { return m_loop.is_current(); }

Result<std::string> HeadlessShell::resource_dir() {
  return m_loop.ask<std::string>([&]() -> Result<std::string> { return m_resource_dir; });
}

Result<std::string> HeadlessShell::config_dir(const std::string& identifier) {
  return m_loop.ask<std::string>([&]() -> Result<std::string> {
    if (m_config_home.empty()) return support::fail("no configuration directory");
    std::filesystem::path dir = std::filesystem::path(m_config_home) / identifier;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return support::fail(error.message());
    return dir.string();
  });
}

}  // namespace kavlo::platform::headless

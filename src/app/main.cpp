/*
 * Starts the app with a GTK shell built from its configuration.
 */
#include "app/startup.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main() {
  return app::start([](const core::Config& config) {
    return platform::gtk::open_shell(core::shell_options(config));
  });
}

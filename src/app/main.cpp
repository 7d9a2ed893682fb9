#include "app/startup.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main() {
  return app::start([](const core::Config& config) -> std::unique_ptr<platform::Shell> {
    return std::make_unique<platform::gtk::GtkShell>(core::shell_options(config));
  });
}

#include "app/startup.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main() {
  return app::start([](const app::Config& config) -> std::unique_ptr<platform::Shell> {
    return std::make_unique<platform::gtk::GtkShell>(config.identifier);
  });
}

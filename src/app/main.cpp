#include "app/startup.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
  return app::start(app::command_line_projects(argc, argv), [](const platform::Options& options) {
    return platform::gtk::open_shell(options);
  });
}

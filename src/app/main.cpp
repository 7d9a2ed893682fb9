/*
 * Passes the command-line projects and a factory for the GTK shell to start, whose result becomes
 * the exit status.
 */
#include "app/startup.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
  return kavlo::app::start(kavlo::app::command_line_projects(argc, argv),
                           [](const kavlo::platform::Options& options) {
                             return kavlo::platform::gtk::open_shell(options);
                           });
}

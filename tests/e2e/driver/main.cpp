// kavlo with a test-control channel: when KAVLO_TEST_CONTROL names a Unix socket path, tests
// drive the running program through it. The shipped kavlo does not contain this code.

#include <cstdlib>

#include "app/startup.hpp"
#include "core/config.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/test_control/test_control.hpp"

int main(int argc, char** argv) {
  return kavlo::app::start(
      kavlo::app::command_line_projects(argc, argv),
      [](const kavlo::platform::Options& options) {
        return kavlo::platform::gtk::open_shell(options);
      },
      [](kavlo::platform::Shell& shell) {
        if (const char* socket = std::getenv("KAVLO_TEST_CONTROL")) {
          kavlo::platform::test_control::start(static_cast<kavlo::platform::gtk::GtkShell&>(shell),
                                               socket);
        }
      },
      [](kavlo::core::Config& config) {
        // The update tests serve releases from a loopback server, signed with a key they make.
        if (const char* endpoint = std::getenv("KAVLO_TEST_UPDATE_ENDPOINT")) {
          config.updater.endpoint = endpoint;
        }
        if (const char* pubkey = std::getenv("KAVLO_TEST_UPDATE_PUBKEY")) {
          config.updater.pubkey = pubkey;
        }
        if (const char* ca = std::getenv("KAVLO_TEST_CA_BUNDLE")) config.extra_ca_bundle = ca;
      });
}

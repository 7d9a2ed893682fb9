#pragma once

// Open and save panels (GtkFileChooserNative) and message dialogs; none of them blocks the loop.

#include <string>
#include <utility>

#include "platform/platform.hpp"

namespace kavlo::platform::gtk {

struct ShellState;

struct StartingPoint {
  std::string folder;  // empty: the toolkit's choice
  std::string name;    // a proposed file name, or the file to select
};

// How a panel's default path is read: an existing folder, else a folder and a name, else a name.
StartingPoint starting_point(const std::string& default_path);

void show_panel(ShellState& state, const PanelRequest& request,
                std::function<void(PanelAnswer)> done);
void show_message_dialog(ShellState& state, const std::string& title, const std::string& message);
// Closes every panel still open; each is answered as cancelled.
void close_all_panels(ShellState& state);

}  // namespace kavlo::platform::gtk

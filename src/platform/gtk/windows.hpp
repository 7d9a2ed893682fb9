#pragma once

// Project windows: a GtkApplicationWindow whose content is an overlay holding the window's own
// view and any views added later, with the window-state store kept up to date.

#include <string>

#include "platform/gtk/state.hpp"

namespace kavlo::platform::gtk {

Status create_window(ShellState& state, const WindowSpec& spec);
WindowInfo window_info(const Window& window);
Status set_title(ShellState& state, const std::string& label, const std::string& title);
Status maximize(ShellState& state, const std::string& label);
Status focus_window(ShellState& state, const std::string& label);
// Asks the window to close, exactly as its close button does.
Status close_window(ShellState& state, const std::string& label);
Status destroy_window(ShellState& state, const std::string& label);
// Destroys every window without telling the program.
void destroy_all_windows(ShellState& state);

}  // namespace kavlo::platform::gtk

#pragma once

// The command bridge: pages call `window[bridge_name](command, args)` and get a promise that
// settles with the command handler's reply. The bridge name from the options also names the
// script message handler that carries the calls.

#include <string>

#include "platform/gtk/state.hpp"

namespace kavlo::platform::gtk {

// The document-start script that defines the bridge function in a view. Every call carries the
// view's token, so a frame that did not get the script cannot pass for the page.
std::string bridge_script(const std::string& bridge_name, const std::string& token);

// The thread that reads bridge calls, so that a call with a large argument never freezes the
// windows. Stop it once the main thread takes no more work.
void start_bridge_reader(ShellState& state);
void stop_bridge_reader(ShellState& state);

// Lets the view's content manager receive bridge calls, and stops it again.
void attach_bridge(View& view);
void detach_bridge(View& view);

}  // namespace kavlo::platform::gtk

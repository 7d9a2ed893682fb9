#pragma once

// Keyboard shortcuts written the program's way ("CmdOrCtrl+Shift+E") in GTK's accelerator form
// ("<Primary><Shift>e").

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kavlo::platform::gtk {

support::Result<std::string> gtk_accelerator(std::string_view text);

}  // namespace kavlo::platform::gtk

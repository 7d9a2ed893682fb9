#pragma once

#include <string>
#include <vector>

#include "core/app.hpp"

namespace kavlo::menus {

// Builds both bars, installs the launcher bar and records `Menus` in the app.
support::Status setup(core::App& app);

// The command: a view reports which of its menu labels are enabled and checked.
support::Status update_menu(core::App& app, const std::string& view,
                            std::vector<std::string> enabled, std::vector<std::string> checked);

// The view has become the active view of the window.
void activate(core::App& app, const std::string& window, const std::string& view);

// Applies the window's active view's report to the menu bar.
void apply_to_focus(core::App& app, const std::string& window);

// Drops the window's records when it is destroyed.
void forget(core::App& app, const std::string& window);

// A click on a menu item with this identifier.
void dispatch_click(core::App& app, const std::string& item_id);

}  // namespace kavlo::menus

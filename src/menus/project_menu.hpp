#pragma once

#include <string>
#include <vector>

#include "app/state.hpp"

namespace project_menu {

// Builds both screens, installs the launcher screen's bar and records `Menus` in the app.
support::Status setup(app::App& app);

// The command: a view reports which of its menu labels are enabled and checked.
support::Status update_menu(app::App& app, const std::string& view,
                            std::vector<std::string> enabled, std::vector<std::string> checked);

// The view has become the active view of the window.
void activate(app::App& app, const std::string& window, const std::string& view);

// Applies the window's active view's report to the menu bar.
void focused(app::App& app, const std::string& window);

// Drops the window's records when it is destroyed.
void forget(app::App& app, const std::string& window);

// A click on a menu item with this identifier.
void clicked(app::App& app, const std::string& item_id);

}  // namespace project_menu

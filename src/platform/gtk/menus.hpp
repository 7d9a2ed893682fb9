#pragma once

// Menu bars as GMenu models with one GAction per item; a standard item acts by its role. Every
// window shows the one root model; installing a bar replaces the root's submenus (GTK 3 ignores a
// new application menubar for windows that already exist) and moves the keyboard shortcuts to that
// bar's actions.

#include <string>
#include <vector>

#include "platform/gtk/state.hpp"

namespace kavlo::platform::gtk {

Result<MenuBarId> build_menu_bar(ShellState& state, const MenuBar& bar);
Status set_menu_item(ShellState& state, MenuBarId bar, const std::string& id, bool enabled,
                     bool checked);
Status install_menu_bar(ShellState& state, MenuBarId bar);
Status activate_menu_item(ShellState& state, const std::string& id);
Result<std::vector<MenuItemState>> installed_menu_items(ShellState& state);
// Drops every bar's actions and models.
void release_menu_bars(ShellState& state);

}  // namespace kavlo::platform::gtk

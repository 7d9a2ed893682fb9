#pragma once

// The menus as plain data: the program's commands, the standard items the toolkit performs
// itself, and the texts derived from them. Both menu bars are built from these tables, and the
// keyboard-shortcuts dialog lists them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace kavlo::menus {

// One program command. An accelerator is empty (no shortcut), a modifier chain such as
// "Cmd+Shift+E" (a real shortcut), or "@" and a shortcut written with symbols, which the menu
// only shows, leaving the key press to the page.
struct MenuEntry {
  std::string_view label;
  std::string_view accelerator;
};

struct MenuTable {
  std::string_view title;
  std::span<const MenuEntry> items;
};

// One item the toolkit performs itself; a separator when it has no role.
struct StandardEntry {
  std::string_view text;
  platform::MenuRole role;
  std::string_view accelerator;
};

// The nine tables, in the order their submenus stand in the bar.
std::span<const MenuTable> menu_tables();

// The submenu named after the program: About and Quit.
platform::Submenu application_menu(const std::string& product_name);

// Undo, Redo, Cut, Copy, Paste and Select All, as the toolkit performs them.
std::vector<platform::MenuItem> standard_edit_items();
platform::MenuItem standard_paste();

// The window's own close item, on Command-W.
platform::MenuItem standard_close();

// A shortcut as the menus of this platform label it, so that the keyboard-shortcuts dialog and
// the items whose keys the page handles read like the items GTK labels itself: the leading
// modifiers, written as words ("Cmd+", "Alt+", "Shift+") or as symbols (⌘, ⌥, ⇧), become
// "Shift+", "Ctrl+" and "Alt+" in GTK's order; the rest is the key, unchanged.
std::string shortcut_label(std::string_view text);

// The shortcut the menu registers ("Cmd+" becomes the primary modifier "CmdOrCtrl+"), or empty
// for an accelerator that is empty or starts with "@".
std::string registered_accelerator(std::string_view accelerator);

// The label, followed for an "@" accelerator by four spaces and the shortcut it shows.
std::string item_text(const MenuEntry& entry);

// Check items: everything in the Window and Tools tables, and the "Show …" toggles.
bool is_check_item(std::string_view table_title, std::string_view label);

// The message of the keyboard-shortcuts dialog.
std::string keyboard_shortcuts_message();

}  // namespace kavlo::menus

/*
 * Builds the launcher's and the editor's menu bars from one set of menu tables. bar_model lays out
 * what the toolkit shows, while build_bar has the shell build that model and returns its id with a
 * map from label to item state. Both walk the same tables through skipped and item_id, so the map
 * and the visible items agree.
 */
#include "menus/menu_bars.hpp"

#include <algorithm>
#include <array>

#include "menus/menu_tables.hpp"

namespace kavlo::menus {

namespace {

using platform::MenuBar;
using platform::MenuItem;
using platform::Submenu;

// The launcher bar keeps the toolkit's own editing items instead of these.
constexpr std::array<std::string_view, 5> kLauncherSkips = {"Undo", "Redo", "Cut", "Copy",
                                                            "Select All"};
// The launcher page has no project to close, so Command-W stays with the window.
constexpr std::string_view kCloseProject = "Close Project";
constexpr std::string_view kEditMenu = "Edit";
// The editor closes its window through 'project-close', so only the launcher bar keeps the
// window's own close item.
constexpr std::string_view kWindowMenu = "Window";

// Looks at the label alone, so a listed label is left out of the launcher bar whichever menu holds
// it.
bool skipped(BarKind kind, std::string_view label) {
  return kind == BarKind::kLauncher &&
         std::find(kLauncherSkips.begin(), kLauncherSkips.end(), label) != kLauncherSkips.end();
}

// The prefix keeps the two bars apart when they share a label. Within one bar the label must be
// unique, since nothing else tells items apart.
std::string item_id(BarKind kind, std::string_view label) {
  return std::string(bar_prefix(kind)) + ":" + std::string(label);
}

MenuItem program_item(BarKind kind, const MenuTable& table, const MenuEntry& entry) {
  MenuItem item;
  item.kind =
      is_check_item(table.title, entry.label) ? MenuItem::Kind::kCheck : MenuItem::Kind::kPlain;
  item.id = item_id(kind, entry.label);
  item.text = item_text(entry);
  if (kind == BarKind::kEditor || entry.label != kCloseProject) {
    item.accelerator = registered_accelerator(entry.accelerator);
  }
  // Program items start disabled and unchecked, so they cannot be chosen until their state is
  // updated.
  item.enabled = false;
  item.checked = false;
  return item;
}

}  // namespace

std::string_view bar_prefix(BarKind kind) {
  return kind == BarKind::kLauncher ? kLauncherBarPrefix : kEditorBarPrefix;
}

MenuBar bar_model(BarKind kind, const std::string& product_name) {
  const bool editor = kind == BarKind::kEditor;
  MenuBar bar;
  bar.menus.push_back(application_menu(product_name));
  for (const MenuTable& table : menu_tables()) {
    Submenu menu{std::string(table.title), {}};
    // This assignment replaces the whole list, so it has to come before the table's entries are
    // added; the toolkit's items then stand first.
    if (!editor && table.title == kEditMenu) menu.items = standard_edit_items();
    if (!editor && table.title == kWindowMenu) menu.items.push_back(standard_close());
    for (const MenuEntry& entry : table.items) {
      if (!skipped(kind, entry.label)) menu.items.push_back(program_item(kind, table, entry));
    }
    if (editor && table.title == kEditMenu) {
      MenuItem separator;
      separator.kind = MenuItem::Kind::kSeparator;
      menu.items.push_back(std::move(separator));
      menu.items.push_back(standard_paste());
    }
    bar.menus.push_back(std::move(menu));
  }
  return bar;
}

support::Result<core::BuiltMenuBar> build_bar(platform::Shell& shell, BarKind kind,
                                              const std::string& product_name) {
  core::BuiltMenuBar built;
  for (const MenuTable& table : menu_tables()) {
    for (const MenuEntry& entry : table.items) {
      if (skipped(kind, entry.label)) continue;
      // Only table entries are recorded; the application menu and the toolkit's standard items are
      // not in the map. A repeated label would keep its first state.
      built.items.emplace(std::string(entry.label),
                          core::MenuItemState{.check = is_check_item(table.title, entry.label),
                                              .id = item_id(kind, entry.label)});
    }
  }
  auto id = shell.build_menu_bar(bar_model(kind, product_name));
  if (!id) return id.failure();
  built.menu = *id;
  return built;
}

}  // namespace kavlo::menus

#include "menus/screen.hpp"

#include <algorithm>
#include <array>

#include "menus/menu_tables.hpp"

namespace project_menu {

namespace {

using platform::MenuBar;
using platform::MenuItem;
using platform::MenuRole;
using platform::Submenu;

// The launcher screen keeps the toolkit's own editing items instead of these.
constexpr std::array<std::string_view, 5> kLauncherSkips = {"Undo", "Redo", "Cut", "Copy",
                                                            "Select All"};
// The launcher page has no project to close, so Command-W stays with the window.
constexpr std::string_view kCloseProject = "Close Project";
// The editor closes its window through 'project-close', not through the system item.
constexpr std::string_view kSystemClose = "Close";
constexpr std::string_view kWindowMenu = "Window";

// The submenu with this title, created before "Window" (or at the end) when the bar has none.
// The flag tells whether it existed.
std::pair<Submenu*, bool> find_or_insert(MenuBar& bar, std::string_view title) {
  auto& menus = bar.menus;
  auto found = std::find_if(menus.begin(), menus.end(),
                            [&](const Submenu& menu) { return menu.title == title; });
  if (found != menus.end()) return {&*found, true};
  auto window = std::find_if(menus.begin(), menus.end(),
                             [](const Submenu& menu) { return menu.title == kWindowMenu; });
  auto inserted = menus.insert(window, Submenu{std::string(title), {}});
  return {&*inserted, false};
}

// The toolkit's paste item, which the editor screen keeps after emptying its Edit menu.
MenuItem standard_paste(const MenuBar& bar) {
  for (const Submenu& menu : bar.menus) {
    for (const MenuItem& item : menu.items) {
      if (item.kind == MenuItem::Kind::standard && item.role == MenuRole::paste) return item;
    }
  }
  MenuItem paste;
  paste.kind = MenuItem::Kind::standard;
  paste.text = "Paste";
  paste.accelerator = "CmdOrCtrl+V";
  paste.role = MenuRole::paste;
  return paste;
}

bool skipped(ScreenKind kind, std::string_view label) {
  return kind == ScreenKind::launcher &&
         std::find(kLauncherSkips.begin(), kLauncherSkips.end(), label) != kLauncherSkips.end();
}

}  // namespace

std::string_view screen_prefix(ScreenKind kind) {
  return kind == ScreenKind::launcher ? kLauncherPrefix : kEditorPrefix;
}

support::Result<Screen> build(platform::Shell& shell, ScreenKind kind) {
  const bool editor = kind == ScreenKind::editor;
  MenuBar bar = shell.standard_menu_bar();
  const MenuItem paste = standard_paste(bar);
  Screen screen;

  for (const MenuTable& table : menu_tables()) {
    auto [menu, existed] = find_or_insert(bar, table.title);
    if (existed) {
      if (table.title == "File" || (editor && table.title == "Edit")) menu->items.clear();
      if (editor && table.title == kWindowMenu) {
        std::erase_if(menu->items, [](const MenuItem& item) {
          return item.kind == MenuItem::Kind::standard && item.text == kSystemClose;
        });
      }
    }
    for (const MenuEntry& entry : table.items) {
      if (skipped(kind, entry.label)) continue;
      Item item;
      item.check = check_item(table.title, entry.label);
      item.id = std::string(screen_prefix(kind)) + ":" + std::string(entry.label);

      MenuItem native;
      native.kind = item.check ? MenuItem::Kind::check : MenuItem::Kind::plain;
      native.id = item.id;
      native.text = item_text(entry);
      if (editor || entry.label != kCloseProject) {
        native.accelerator = registered_accelerator(entry.accelerator);
      }
      native.enabled = false;
      native.checked = false;
      menu->items.push_back(std::move(native));
      screen.items.emplace(std::string(entry.label), std::move(item));
    }
    if (editor && table.title == "Edit") {
      MenuItem separator;
      separator.kind = MenuItem::Kind::separator;
      menu->items.push_back(std::move(separator));
      menu->items.push_back(paste);
    }
  }

  auto id = shell.build_menu_bar(bar);
  if (!id) return support::fail(id.error());
  screen.menu = *id;
  return screen;
}

}  // namespace project_menu

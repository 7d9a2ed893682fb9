// Menu bars of the in-memory desktop, kept as the data they were built from.

#include "platform/headless/headless_shell.hpp"

namespace kavlo::platform::headless {

// An id is the bar's index in m_bars. Bars are only ever appended, so an id stays valid once given
// out: after two builds 0 and 1 are known, while 2 and -1 fail.
Status HeadlessShell::check_menu_bar(MenuBarId bar) const {
  if (bar < 0 || bar >= static_cast<MenuBarId>(m_bars.size())) {
    return support::fail("unknown menu bar");
  }
  return {};
}

Result<MenuBarId> HeadlessShell::build_menu_bar(const MenuBar& bar) {
  return m_loop.ask<MenuBarId>([&]() -> Result<MenuBarId> {
    m_bars.push_back(bar);
    return static_cast<MenuBarId>(m_bars.size() - 1);
  });
}

Status HeadlessShell::set_menu_item(MenuBarId bar, const std::string& id, bool enabled,
                                    bool checked) {
  return m_loop.ask<void>([&]() -> Status {
    if (Status known = check_menu_bar(bar); !known) return known;
    for (auto& menu : m_bars[bar].menus) {
      for (auto& item : menu.items) {
        // Separators and standard items have empty ids, so an empty id must match nothing instead
        // of the first of them. The first item that matches is changed and the search ends there.
        if (item.id != id || id.empty()) continue;
        item.enabled = enabled;
        // Only a check item can hold a tick; for other kinds `checked` is ignored.
        item.checked = item.kind == MenuItem::Kind::kCheck && checked;
        // Counts calls that found their item, even when the new state equals the old one.
        ++m_item_changes;
        return {};
      }
    }
    return support::fail("menu item not found: " + id);
  });
}

Status HeadlessShell::install_menu_bar(MenuBarId bar) {
  return m_loop.ask<void>([&]() -> Status {
    if (Status known = check_menu_bar(bar); !known) return known;
    m_installed = bar;
    return {};
  });
}

std::optional<MenuBarId> HeadlessShell::installed_menu_bar() {
  auto out = m_loop.ask<std::optional<MenuBarId>>(
      [&]() -> Result<std::optional<MenuBarId>> { return m_installed; });
  // A stopped loop reads the same as no bar installed.
  return out ? *out : std::nullopt;
}

Result<MenuBar> HeadlessShell::menu_bar(MenuBarId bar) {
  return m_loop.ask<MenuBar>([&]() -> Result<MenuBar> {
    if (Status known = check_menu_bar(bar); !known) return known.failure();
    return m_bars[bar];
  });
}

int HeadlessShell::menu_item_changes() {
  int out = 0;
  (void)m_loop.call([&] { out = m_item_changes; });
  return out;
}

void HeadlessShell::user_click_menu(const std::string& item_id) {
  (void)m_loop.call([&] {
    if (m_events.menu_clicked) m_events.menu_clicked(item_id);
  });
}

}  // namespace kavlo::platform::headless

/*
 * Turns menu bar descriptions into GMenu models backed by actions of the GTK application, and
 * shows one bar at a time through a shared root menu. Building a bar registers its actions under
 * names of its own, so several bars can exist while one is installed. Installing refills the root
 * menu and moves the keyboard shortcuts to the new bar. Choosing an item activates its action,
 * which either performs a standard role here or passes the item's id to the program's click event.
 * Releasing the bars needs the application object, so it must come before that object goes away.
 */
#include "platform/gtk/menus.hpp"

#include <set>

#include "platform/gtk/accelerators.hpp"
#include "platform/gtk/panels.hpp"

namespace kavlo::platform::gtk {

namespace {

using Kind = MenuItem::Kind;

constexpr const char* kUnknownBar = "unknown menu bar";
std::string no_item(const std::string& id) { return "menu item not found: " + id; }

struct RoleDefaults {
  const char* text;
  const char* accelerator;
  const char* editing_command;  // for the roles WebKit performs itself
};

// A null editing command tells perform_role that the role is handled here and not by WebKit. Texts
// and accelerators are empty rather than null, since callers turn them into std::string.
RoleDefaults defaults(MenuRole role) {
  switch (role) {
    case MenuRole::kUndo:
      return {"Undo", "CmdOrCtrl+Z", WEBKIT_EDITING_COMMAND_UNDO};
    case MenuRole::kRedo:
      return {"Redo", "CmdOrCtrl+Shift+Z", WEBKIT_EDITING_COMMAND_REDO};
    case MenuRole::kCut:
      return {"Cut", "CmdOrCtrl+X", WEBKIT_EDITING_COMMAND_CUT};
    case MenuRole::kCopy:
      return {"Copy", "CmdOrCtrl+C", WEBKIT_EDITING_COMMAND_COPY};
    case MenuRole::kPaste:
      return {"Paste", "CmdOrCtrl+V", WEBKIT_EDITING_COMMAND_PASTE};
    case MenuRole::kSelectAll:
      return {"Select All", "CmdOrCtrl+A", WEBKIT_EDITING_COMMAND_SELECT_ALL};
    case MenuRole::kCloseWindow:
      return {"Close Window", "CmdOrCtrl+W", nullptr};
    case MenuRole::kQuit:
      return {"Quit", "CmdOrCtrl+Q", nullptr};
    case MenuRole::kAbout:
      return {"About", "", nullptr};
    case MenuRole::kNone:
      break;
  }
  return {"", "", nullptr};
}

// GTK reads "_" in a menu label as a mnemonic marker; the program's texts mean it literally.
std::string escape_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    // "save_as" becomes "save__as", which GTK shows with a single underscore.
    if (c == '_') out += '_';
  }
  return out;
}

// Undoes escape_label, reading pairs from left to right: "save__as" gives "save_as", and four
// underscores give two. A lone underscore is kept.
std::string unescape_label(const std::string& label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_' && i + 1 < label.size() && label[i + 1] == '_') ++i;
    out += label[i];
  }
  return out;
}

// A standard item without a text of its own is named after its role.
std::string item_text(const MenuItem& item) {
  if (item.kind == Kind::kStandard && item.text.empty()) return defaults(item.role).text;
  return item.text;
}

// A string attribute of a menu model's item; empty when the item has none.
std::string string_attribute(GMenuModel* model, int index, const char* attribute) {
  auto value = Ref<GVariant>::adopt(
      g_menu_model_get_item_attribute_value(model, index, attribute, G_VARIANT_TYPE_STRING));
  // The characters belong to the variant; the returned string copies them before the variant is
  // released.
  return value ? g_variant_get_string(value.get(), nullptr) : "";
}

void perform_role(ShellState& state, const MenuAction& action) {
  if (const char* command = defaults(action.role).editing_command) {
    // Editing commands go to the active view; without one the command is dropped, and the function
    // still returns here.
    if (View* view = active_view(state))
      webkit_web_view_execute_editing_command(view->widget, command);
    return;
  }
  switch (action.role) {
    case MenuRole::kCloseWindow:
      // Asks the window to close as its title bar button would, so its close handling still gets a
      // say.
      if (Window* window = focused_window(state)) gtk_window_close(window->widget);
      break;
    case MenuRole::kQuit:
      g_application_quit(G_APPLICATION(state.app.get()));
      break;
    case MenuRole::kAbout:
      show_message_dialog(state, "About " + state.options.product_name, state.options.product_name);
      break;
    default:
      break;
  }
}

// `data` is the MenuAction that make_action connected; release_bar disconnects the handler before
// freeing it.
void on_activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* action = static_cast<MenuAction*>(data);
  guarded_callback([&] {
    ShellState& state = *action->state;
    if (action->role != MenuRole::kNone) return perform_role(state, *action);
    // Program clicks are dropped while event delivery is off; the standard roles above do not
    // depend on it.
    if (state.deliver_events && state.events.menu_clicked) state.events.menu_clicked(action->id);
  });
}

BuiltMenuBar* find_bar(ShellState& state, MenuBarId id) {
  auto bar = state.menu_bars.find(id);
  return bar == state.menu_bars.end() ? nullptr : bar->second.get();
}

std::string detailed(const MenuAction& action) { return "app." + action.action_name; }

void set_accelerators(ShellState& state, const BuiltMenuBar& bar, bool installed) {
  std::set<std::string> taken;  // a shortcut belongs to the first item that asks for it
  for (const auto& action : bar.actions) {
    if (action->accelerator.empty()) continue;
    // If two items ask for the same shortcut, the first gets it and the second gets an empty list,
    // which clears its shortcuts. With `installed` false every item that has a shortcut gets the
    // empty list, which is how a bar gives its keys back.
    const bool owns = installed && taken.insert(action->accelerator).second;
    const char* accels[] = {owns ? action->accelerator.c_str() : nullptr, nullptr};
    gtk_application_set_accels_for_action(state.app.get(), detailed(*action).c_str(), accels);
  }
}

// Makes the action without registering it; build_menu_bar adds it to the application. An
// accelerator that cannot be translated fails before the GTK action exists, so there is nothing to
// undo for this item.
Result<std::unique_ptr<MenuAction>> make_action(ShellState& state, const MenuItem& item,
                                                const std::string& name) {
  auto action = std::make_unique<MenuAction>();
  action->state = &state;
  action->action_name = name;
  action->check = item.kind == Kind::kCheck;
  std::string accelerator = item.accelerator;
  if (item.kind == Kind::kStandard) {
    action->role = item.role;
    // The role's shortcut applies only when the item sets neither text nor accelerator: a bare
    // copy item gets "CmdOrCtrl+C", one with its own text gets only what it names.
    if (item.text.empty() && accelerator.empty()) accelerator = defaults(item.role).accelerator;
  } else {
    // Standard items keep an empty id, which the lookups below rely on to pass over them.
    action->id = item.id;
  }
  if (!accelerator.empty()) {
    auto gtk = gtk_accelerator(accelerator);
    if (!gtk) return gtk.failure();
    action->accelerator = *gtk;
  }
  // A boolean state is what makes GTK draw the item as a check item; plain actions have no state
  // at all.
  action->action = Ref<GSimpleAction>::adopt(
      action->check
          ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(item.checked))
          : g_simple_action_new(name.c_str(), nullptr));
  g_simple_action_set_enabled(action->action.get(), item.kind == Kind::kStandard || item.enabled);
  // The handler holds a bare pointer, which stays valid when the unique_ptr moves into the bar's
  // list. With a handler connected, GSimpleAction no longer toggles a boolean state by itself, so
  // a click leaves the check mark alone until set_menu_item changes it.
  g_signal_connect(action->action.get(), "activate", G_CALLBACK(on_activate), action.get());
  return action;
}

// Also works on a half-built bar. Handlers are disconnected before the actions are freed, because
// the application or a menu may hold its own reference to the GSimpleAction and outlast the
// MenuAction behind it.
void release_bar(ShellState& state, BuiltMenuBar& bar) {
  for (auto& action : bar.actions) {
    g_signal_handlers_disconnect_by_data(action->action.get(), action.get());
    g_action_map_remove_action(G_ACTION_MAP(state.app.get()), action->action_name.c_str());
  }
  bar.actions.clear();
  bar.menus.clear();
}

}  // namespace

Result<MenuBarId> build_menu_bar(ShellState& state, const MenuBar& model) {
  // The id is used up even when the build fails.
  const MenuBarId id = state.next_bar++;
  auto bar = std::make_unique<BuiltMenuBar>();
  int count = 0;
  for (const Submenu& submenu : model.menus) {
    auto menu = Ref<GMenu>::adopt(g_menu_new());
    // Separators split a submenu into sections, which is how GMenu draws them.
    auto section = Ref<GMenu>::adopt(g_menu_new());
    // Empty sections are never added, so separators at the start, at the end or in a row leave no
    // trace: separator, A, separator, separator, B gives the two sections A and B. The menu keeps
    // its own reference to the section, so replacing ours is fine.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
      g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      section = Ref<GMenu>::adopt(g_menu_new());
    };
    for (const MenuItem& item : submenu.items) {
      if (item.kind == Kind::kSeparator) {
        close_section();
        continue;
      }
      // The bar's id keeps names apart between bars, and the count runs on across submenus: bar 3
      // starts with "menu3-0" and "menu3-1". Separators take no number.
      const std::string name = "menu" + std::to_string(id) + "-" + std::to_string(count++);
      auto action = make_action(state, item, name);
      if (!action) {
        // Earlier items are already registered with the application and must be taken out again,
        // or their handlers would point at freed actions.
        release_bar(state, *bar);
        return action.failure();
      }
      g_action_map_add_action(G_ACTION_MAP(state.app.get()), G_ACTION((*action)->action.get()));
      auto entry = Ref<GMenuItem>::adopt(
          g_menu_item_new(escape_label(item_text(item)).c_str(), detailed(**action).c_str()));
      if (!(*action)->accelerator.empty()) {
        g_menu_item_set_attribute(entry.get(), "accel", "s", (*action)->accelerator.c_str());
      }
      g_menu_append_item(section.get(), entry.get());
      bar->actions.push_back(std::move(*action));
    }
    close_section();
    bar->menus.emplace_back(submenu.title, std::move(menu));
  }
  state.menu_bars[id] = std::move(bar);
  return id;
}

// Works on any built bar, installed or not, and changes every item that shares the id. An empty id
// matches nothing, which keeps standard items out of reach, and `checked` is ignored for plain
// items.
Status set_menu_item(ShellState& state, MenuBarId id, const std::string& item_id, bool enabled,
                     bool checked) {
  BuiltMenuBar* bar = find_bar(state, id);
  if (!bar) return support::fail(kUnknownBar);
  bool found = false;
  for (const auto& action : bar->actions) {
    if (item_id.empty() || action->id != item_id) continue;
    found = true;
    g_simple_action_set_enabled(action->action.get(), enabled);
    if (action->check) {
      g_simple_action_set_state(action->action.get(), g_variant_new_boolean(checked));
    }
  }
  return found ? Status{} : support::fail(no_item(item_id));
}

Status install_menu_bar(ShellState& state, MenuBarId id) {
  BuiltMenuBar* bar = find_bar(state, id);
  if (!bar) return support::fail(kUnknownBar);
  if (state.installed_bar == id) return {};
  if (state.installed_bar) {
    // The previous bar's actions stay registered with the application, so its shortcuts have to be
    // taken away explicitly or its items would still answer to keys.
    if (BuiltMenuBar* previous = find_bar(state, *state.installed_bar)) {
      set_accelerators(state, *previous, false);
    }
  }
  // The root menu object stays the same and only its contents change, so whatever shows it follows
  // the swap.
  g_menu_remove_all(state.root_menu.get());
  for (const auto& [title, menu] : bar->menus) {
    g_menu_append_submenu(state.root_menu.get(), escape_label(title).c_str(),
                          G_MENU_MODEL(menu.get()));
  }
  set_accelerators(state, *bar, true);
  state.installed_bar = id;
  return {};
}

Status activate_menu_item(ShellState& state, const std::string& id) {
  BuiltMenuBar* bar = state.installed_bar ? find_bar(state, *state.installed_bar) : nullptr;
  if (!bar) return support::fail("no menu bar is installed");
  // Where several items share an id, only the first is activated, unlike in set_menu_item.
  for (const auto& action : bar->actions) {
    if (id.empty() || action->id != id) continue;
    g_action_group_activate_action(G_ACTION_GROUP(state.app.get()), action->action_name.c_str(),
                                   nullptr);
    return {};
  }
  return support::fail(no_item(id));
}

// Labels, enabled states and check marks come from the toolkit, and only the ids from our own
// records, so the result shows what the menu really holds, in menu order.
Result<std::vector<MenuItemState>> installed_menu_items(ShellState& state) {
  BuiltMenuBar* bar = state.installed_bar ? find_bar(state, *state.installed_bar) : nullptr;
  if (!bar) return support::fail("no menu bar is installed");
  std::map<std::string, const MenuAction*> by_name;
  for (const auto& action : bar->actions) by_name["app." + action->action_name] = action.get();
  std::vector<MenuItemState> items;
  GActionGroup* group = G_ACTION_GROUP(state.app.get());
  // Walks the root model as the menu bar widgets see it: submenus, their sections, their items.
  std::function<void(GMenuModel*)> walk = [&](GMenuModel* model) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
      for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
        if (auto inner = Ref<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, link))) {
          walk(inner.get());
        }
      }
      auto known = by_name.find(string_attribute(model, i, G_MENU_ATTRIBUTE_ACTION));
      // Entries that only link to a submenu or section have no action; their empty name is never a
      // key, since each key starts with "app.". Standard items are known but have no id, and are
      // left out too.
      if (known == by_name.end() || known->second->id.empty()) continue;
      const MenuAction& action = *known->second;
      const char* name = action.action_name.c_str();
      MenuItemState item{action.id,
                         unescape_label(string_attribute(model, i, G_MENU_ATTRIBUTE_LABEL)),
                         g_action_group_get_action_enabled(group, name) != FALSE, std::nullopt};
      // A plain action has no state, so `checked` stays empty for it.
      if (auto checked = Ref<GVariant>::adopt(g_action_group_get_action_state(group, name))) {
        item.checked = g_variant_get_boolean(checked.get()) != FALSE;
      }
      items.push_back(std::move(item));
    }
  };
  walk(G_MENU_MODEL(state.root_menu.get()));
  return items;
}

void release_menu_bars(ShellState& state) {
  // The menu is emptied first, so it no longer shows items whose actions are about to go.
  g_menu_remove_all(state.root_menu.get());
  for (auto& [id, bar] : state.menu_bars) release_bar(state, *bar);
  state.menu_bars.clear();
  state.installed_bar.reset();
}

}  // namespace kavlo::platform::gtk

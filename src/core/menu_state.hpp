#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/guarded.hpp"

namespace kavlo::core {

// One program item of a built menu bar.
struct MenuItemState {
  bool check = false;
  std::string id;  // "<bar prefix>:<label>"
  // The state the menu service last accepted. Only the main thread reads or writes these, so
  // changes from several threads cannot leave them out of step with the native item.
  bool enabled = false;
  bool checked = false;
};

// One built menu bar and its program items by label.
struct BuiltMenuBar {
  platform::MenuBarId menu = -1;
  std::map<std::string, MenuItemState> items;
};

struct MenuReport {
  std::vector<std::string> enabled;
  std::vector<std::string> checked;
};

// What each window and view has asked for.
struct MenuContext {
  std::map<std::string, std::string> active;  // window label -> active view label
  std::map<std::string, MenuReport> states;   // view label -> its last report
};

struct Menus {
  BuiltMenuBar launcher;
  BuiltMenuBar editor;
  support::Guarded<MenuContext> context;
};

}  // namespace kavlo::core

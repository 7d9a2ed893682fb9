#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/guarded.hpp"

namespace project_menu {

// One program item of a built menu bar.
struct Item {
  bool check = false;
  std::string id;  // "<screen prefix>:<label>"
  // The state the menu service last accepted. Only the main thread reads or writes these, so
  // changes from several threads cannot leave them out of step with the native item.
  bool enabled = false;
  bool checked = false;
};

// One built menu bar and its program items by label.
struct Screen {
  platform::MenuBarId menu = -1;
  std::map<std::string, Item> items;
};

struct Report {
  std::vector<std::string> enabled;
  std::vector<std::string> checked;
};

// What each window and view has asked for.
struct Context {
  std::map<std::string, std::string> active;  // window label -> active view label
  std::map<std::string, Report> states;       // view label -> its last report
};

struct Menus {
  Screen launcher;
  Screen editor;
  support::Guarded<Context> context;
};

}  // namespace project_menu

#include "menus/menu_tables.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kavlo::menus {
namespace {

// The labels GTK gives the same shortcuts on its own menu items (gtk_accelerator_get_label).
TEST(ShortcutLabel, WritesModifiersAsGtkDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cmd+N", "Ctrl+N"},
      {"Cmd+Shift+E", "Shift+Ctrl+E"},
      {"Cmd+Alt+O", "Ctrl+Alt+O"},
      {"Cmd+=", "Ctrl+="},
      {"Cmd+-", "Ctrl+-"},
      {"Cmd+,", "Ctrl+,"},
      {"Alt+G", "Alt+G"},
      {"Alt+Shift+G", "Shift+Alt+G"},
      {"Shift+Cmd+A", "Shift+Ctrl+A"},  // GTK's order, whatever the written one
      {"⇧M", "Shift+M"},                // the symbols of the shortcuts the page handles
      {"⌥⇧R", "Shift+Alt+R"},
      {"⌘⌥O", "Ctrl+Alt+O"},
      {"C", "C"},
      {"", ""},
      {"cmd+X", "cmd+X"},  // the words are matched exactly
      {"Cmd", "Cmd"},      // a word without its plus is a key
      {"Cmd++", "Ctrl++"},
      {"X⇧", "X⇧"},  // only leading modifiers are modifiers
  };
  for (const auto& [text, label] : cases) {
    EXPECT_EQ(shortcut_label(text), label) << text;
  }
}

TEST(RegisteredAccelerator, UsesThePrimaryModifierAndOnlyForRealShortcuts) {
  // Cmd becomes CmdOrCtrl, while Alt and Shift keep their words. An empty result means that there
  // is nothing to register.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cmd+=", "CmdOrCtrl+="},
      {"Cmd+Shift+E", "CmdOrCtrl+Shift+E"},
      {"Cmd+Alt+O", "CmdOrCtrl+Alt+O"},
      {"Alt+G", "Alt+G"},
      {"Alt+Shift+C", "Alt+Shift+C"},
      {"@⇧M", ""},
      {"@C", ""},
      {"", ""},
  };
  for (const auto& [accelerator, registered] : cases) {
    EXPECT_EQ(registered_accelerator(accelerator), registered) << accelerator;
  }
}

TEST(ItemText, ShowsThePagesShortcutsAfterFourSpaces) {
  EXPECT_EQ(item_text({"Rotate 90° Counterclockwise", "@⌥⇧R"}),
            "Rotate 90° Counterclockwise    Shift+Alt+R");
  EXPECT_EQ(item_text({"Show Metrics", "@⇧M"}), "Show Metrics    Shift+M");
  EXPECT_EQ(item_text({"Join Endpoints", "@C"}), "Join Endpoints    C");
  // A registered shortcut is shown by the menu itself, not in the text.
  EXPECT_EQ(item_text({"Zoom In", "Cmd+="}), "Zoom In");
  EXPECT_EQ(item_text({"Close Path", ""}), "Close Path");
}

TEST(MenuTables, HaveTheirTitlesInOrder) {
  std::vector<std::string> titles;
  for (const MenuTable& table : menu_tables()) titles.emplace_back(table.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Glyph", "Path", "Tools",
                                              "Application", "Window", "Help"}));
}

// Labels key a bar's items and travel back to pages as event details, so a repeat would
// make two commands indistinguishable. The editor bar holds every table.
TEST(MenuTables, LabelsAreUniqueAcrossAllTables) {
  std::set<std::string> seen;
  std::size_t count = 0;
  for (const MenuTable& table : menu_tables()) {
    for (const MenuEntry& entry : table.items) {
      // The second member of the result of emplace is false when the label was already in the set,
      // from the same table or an earlier one.
      EXPECT_TRUE(seen.emplace(entry.label).second) << entry.label;
      ++count;
    }
  }
  // Adding or removing a menu entry means changing this total too.
  EXPECT_EQ(count, 64u);
}

TEST(MenuTables, AcceleratorsAreEmptyShownOnlyOrModifierChainsInOrder) {
  // Modifiers may stand only in the order Cmd, Alt, Shift, followed by a single key that is not a
  // plus. "Alt+Shift+G" matches, while "Shift+Alt+G" and "Cmd+F1" do not.
  const std::regex chain("(Cmd\\+)?(Alt\\+)?(Shift\\+)?[^+]");
  for (const MenuTable& table : menu_tables()) {
    for (const MenuEntry& entry : table.items) {
      const std::string accelerator(entry.accelerator);
      if (accelerator.empty() || accelerator.starts_with("@")) continue;
      EXPECT_TRUE(std::regex_match(accelerator, chain)) << entry.label << ": " << accelerator;
      // All three modifiers are optional in the pattern, so a bare "C" would match it. A key
      // without a modifier has to be written as "@C" instead.
      EXPECT_TRUE(accelerator.find('+') != std::string::npos) << entry.label;
    }
  }
}

TEST(MenuTables, CheckItemsAreWindowToolsAndShowToggles) {
  std::set<std::string> checks;
  for (const MenuTable& table : menu_tables()) {
    for (const MenuEntry& entry : table.items) {
      if (is_check_item(table.title, entry.label)) checks.emplace(entry.label);
    }
  }
  // The sets are compared whole, so an entry that wrongly becomes a check item fails the test just
  // as a missing one does.
  const std::set<std::string> expected = {"Show Metrics", "Show Notes",    "Show Glyph Sketches",
                                          "Move",         "Pen",           "Brush",
                                          "Sketch",       "Text",          "Hand",
                                          "Rectangle",    "Ellipse",       "Knife",
                                          "Measure",      "Note",          "Glyphs",
                                          "Layers",       "Notes",         "Properties",
                                          "Kerning",      "Font Settings", "App Settings"};
  EXPECT_EQ(checks, expected);
  // "Show" must be a whole word followed by a space.
  EXPECT_FALSE(is_check_item("View", "Showcase"));
  EXPECT_FALSE(is_check_item("View", "Zoom In"));
}

}  // namespace
}  // namespace kavlo::menus

// The shortcut labels the program writes itself (the keyboard-shortcuts dialog, the items whose
// keys the page handles) against the labels GTK gives the same shortcuts on its own items.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "desktop.hpp"
#include "menus/menu_tables.hpp"
#include "platform/gtk/accelerators.hpp"

namespace kavlo::gtk_e2e {
namespace {

// The shortcut of a table entry as words ("@⌥⇧R" as "Alt+Shift+R"), the form GTK can parse.
std::string in_words(std::string_view accelerator) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSymbols{{
      {"⌘", "Cmd+"}, {"⌥", "Alt+"}, {"⇧", "Shift+"}}};
  if (accelerator.starts_with("@")) accelerator.remove_prefix(1);
  std::string words;
  for (bool found = true; found;) {
    found = false;
    for (const auto& [symbol, word] : kSymbols) {
      if (!accelerator.starts_with(symbol)) continue;
      words += word;
      accelerator.remove_prefix(symbol.size());
      found = true;
    }
  }
  return words + std::string(accelerator);
}

TEST(MenuLabels, EveryShortcutReadsAsGtkLabelsIt) {
  for (const menus::MenuTable& table : menus::menu_tables()) {
    for (const menus::MenuEntry& entry : table.items) {
      if (entry.accelerator.empty()) continue;
      auto gtk = platform::gtk::gtk_accelerator(
          menus::registered_accelerator(in_words(entry.accelerator)));
      ASSERT_TRUE(gtk) << entry.label << ": " << gtk.error();
      std::string gtk_label;
      ASSERT_TRUE(desktop().shell->run_on_main([&] {
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(gtk->c_str(), &key, &modifiers);
        gchar* label = gtk_accelerator_get_label(key, modifiers);
        gtk_label = label;
        g_free(label);
      }));
      std::string_view shown = entry.accelerator;
      if (shown.starts_with("@")) shown.remove_prefix(1);
      EXPECT_EQ(menus::shortcut_label(shown), gtk_label) << table.title << " › " << entry.label;
    }
  }
}

}  // namespace
}  // namespace kavlo::gtk_e2e

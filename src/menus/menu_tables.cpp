/*
 * Holds the menu commands as constant tables and derives from them what the menus and the
 * shortcuts dialog show. A command's accelerator string goes one of two ways:
 * registered_accelerator turns it into a key the menu takes, or, when it starts with "@",
 * item_text only prints it behind the label. The dialog lists both kinds through shortcut_label.
 * The tables are fixed at compile time, so the functions can be called in any order.
 */
#include "menus/menu_tables.hpp"

#include <array>

namespace kavlo::menus {

namespace {

using platform::MenuItem;
using platform::MenuRole;

// A label is also the command's key: item ids end in it, view reports are matched against it, and
// a click sends it to the page. Two tables must not share a label, since a bar keeps its items in
// a map by label.
constexpr std::array<MenuEntry, 9> kFile{{
    {"New Window", "Cmd+N"},
    {"New UFO…", ""},
    {"Duplicate Project…", ""},
    {"Open Project…", "Cmd+O"},
    {"Open Cloud Project…", ""},
    {"Open Recent…", ""},
    {"Import Font…", ""},
    {"Export Font…", "Cmd+Shift+E"},
    {"Close Project", "Cmd+W"},
}};

// Paste is absent because the toolkit performs it; the editor bar appends the toolkit's item after
// these entries.
constexpr std::array<MenuEntry, 8> kEdit{{
    {"Undo", "Cmd+Z"},
    {"Redo", "Cmd+Shift+Z"},
    {"Cut", "Cmd+X"},
    {"Copy", "Cmd+C"},
    {"Select All", "Cmd+A"},
    {"Duplicate", "Cmd+D"},
    {"Copy as Image", "Cmd+Shift+C"},
    {"Delete Selection", ""},
}};

constexpr std::array<MenuEntry, 6> kView{{
    {"Zoom In", "Cmd+="},
    {"Zoom Out", "Cmd+-"},
    {"Actual Size", "Cmd+0"},
    {"Show Metrics", "@⇧M"},
    {"Show Notes", "@⇧C"},
    {"Show Glyph Sketches", "@⇧S"},
}};

constexpr std::array<MenuEntry, 4> kGlyph{{
    {"Add Glyphs…", "Alt+Shift+G"},
    {"Add Component…", "Alt+Shift+C"},
    {"Add Anchor at Origin…", ""},
    {"Decompose Component", "Cmd+Shift+D"},
}};

constexpr std::array<MenuEntry, 15> kPath{{
    {"Join Endpoints", "@C"},
    {"Close Path", ""},
    {"Merge Points", "@⇧J"},
    {"Break Segment", "@⇧B"},
    {"Reverse Path Direction", "@X"},
    {"Add Extrema", ""},
    {"Simplify Path", "Cmd+Alt+O"},
    {"Union Paths", "Cmd+Alt+U"},
    {"Subtract Paths", "Cmd+Alt+S"},
    {"Intersect Paths", "Cmd+Alt+I"},
    {"Exclude Paths", "Cmd+Alt+E"},
    {"Flip Horizontal", "@⇧H"},
    {"Flip Vertical", "@⇧V"},
    {"Rotate 90° Clockwise", "@⇧R"},
    {"Rotate 90° Counterclockwise", "@⌥⇧R"},
}};

constexpr std::array<MenuEntry, 11> kTools{{
    {"Move", "@V"},
    {"Pen", "@P"},
    {"Brush", "@B"},
    {"Sketch", "@S"},
    {"Text", "@T"},
    {"Hand", "@H"},
    {"Rectangle", "@R"},
    {"Ellipse", "@L"},
    {"Knife", "@K"},
    {"Measure", "@U"},
    {"Note", "@N"},
}};

constexpr std::array<MenuEntry, 7> kWindow{{
    {"Glyphs", "Alt+G"},
    {"Layers", "Alt+L"},
    {"Notes", "Alt+N"},
    {"Properties", "Alt+P"},
    {"Kerning", "Alt+K"},
    {"Font Settings", "Alt+F"},
    {"App Settings", "Alt+S"},
}};

constexpr std::array<MenuEntry, 3> kApplication{{
    {"Settings…", "Cmd+,"},
    {"Check for Updates…", ""},
    {"Install and Restart…", ""},
}};

constexpr std::array<MenuEntry, 1> kHelp{{
    {"Keyboard Shortcuts", ""},
}};

// Titles are compared as plain text: is_check_item tests for "Window" and "Tools", and
// kShortcutSections names its tables this way, so a renamed title has to change there too.
constexpr std::array<MenuTable, 9> kTables{{
    {"File", kFile},
    {"Edit", kEdit},
    {"View", kView},
    {"Glyph", kGlyph},
    {"Path", kPath},
    {"Tools", kTools},
    {"Application", kApplication},
    {"Window", kWindow},
    {"Help", kHelp},
}};

// The items the toolkit performs itself. An entry without a role is a separator.
constexpr std::array<StandardEntry, 7> kStandardEdit{{
    {"Undo", MenuRole::kUndo, "CmdOrCtrl+Z"},
    {"Redo", MenuRole::kRedo, "CmdOrCtrl+Shift+Z"},
    {"", MenuRole::kNone, ""},
    {"Cut", MenuRole::kCut, "CmdOrCtrl+X"},
    {"Copy", MenuRole::kCopy, "CmdOrCtrl+C"},
    {"Paste", MenuRole::kPaste, "CmdOrCtrl+V"},
    {"Select All", MenuRole::kSelectAll, "CmdOrCtrl+A"},
}};
// The index counts the separator: Undo 0, Redo 1, separator 2, Cut 3, Copy 4, Paste 5. Reordering
// kStandardEdit means changing it.
constexpr StandardEntry kStandardPaste = kStandardEdit[5];
constexpr StandardEntry kStandardClose{"Close", MenuRole::kCloseWindow, "CmdOrCtrl+W"};
constexpr StandardEntry kStandardQuit{"Quit", MenuRole::kQuit, "CmdOrCtrl+Q"};

// The dialog's sections: the tables a user edits with, under the names the dialog shows.
struct Section {
  std::string_view title;
  std::string_view table;
};
// Application and Help are left out, so "Cmd+," does not appear in the dialog. A table name that
// matches no title would leave its heading without entries.
constexpr std::array<Section, 7> kShortcutSections{{
    {"File", "File"},
    {"Edit", "Edit"},
    {"View", "View"},
    {"Panels", "Window"},
    {"Glyph", "Glyph"},
    {"Path", "Path"},
    {"Tools", "Tools"},
}};

constexpr std::string_view kShowOnlyMarker = "@";

// The search resumes behind the inserted text, so a replacement is not scanned again. The text to
// find must not be empty, because an empty match is found at every position and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

MenuItem standard_item(const StandardEntry& entry) {
  MenuItem item;
  item.kind =
      entry.role == MenuRole::kNone ? MenuItem::Kind::kSeparator : MenuItem::Kind::kStandard;
  item.text = std::string(entry.text);
  item.accelerator = std::string(entry.accelerator);
  item.role = entry.role;
  return item;
}

}  // namespace

std::span<const MenuTable> menu_tables() { return kTables; }

platform::Submenu application_menu(const std::string& product_name) {
  // The text is filled in afterwards because it is put together at run time, while a StandardEntry
  // only views characters owned elsewhere.
  MenuItem about = standard_item({"", MenuRole::kAbout, ""});
  about.text = "About " + product_name;
  return {product_name, {about, standard_item(kStandardQuit)}};
}

std::vector<MenuItem> standard_edit_items() {
  std::vector<MenuItem> items;
  for (const StandardEntry& entry : kStandardEdit) items.push_back(standard_item(entry));
  return items;
}

MenuItem standard_paste() { return standard_item(kStandardPaste); }

MenuItem standard_close() { return standard_item(kStandardClose); }

// For example, "⌥⇧R" loses "⌥" in the first pass and "⇧" in the second, which leaves "R"; the
// flags are then written in table order, giving "Shift+Alt+R".
std::string shortcut_label(std::string_view text) {
  struct Modifier {
    std::string_view word;
    std::string_view symbol;
    std::string_view label;
  };
  // In the order GTK writes them.
  static constexpr std::array<Modifier, 3> kModifiers{{
      {"Shift+", "⇧", "Shift+"},
      {"Cmd+", "⌘", "Ctrl+"},
      {"Alt+", "⌥", "Alt+"},
  }};
  // One flag per modifier, so a modifier written twice still appears once in the label.
  std::array<bool, kModifiers.size()> held{};
  // Each pass strips at most one leading modifier and then starts over from the first, so they may
  // be written in any order. A pass that strips nothing ends the loop.
  for (bool found = true; found;) {
    found = false;
    for (std::size_t i = 0; i < kModifiers.size(); ++i) {
      for (std::string_view form : {kModifiers[i].word, kModifiers[i].symbol}) {
        if (!found && text.starts_with(form)) {
          text.remove_prefix(form.size());
          held[i] = found = true;
        }
      }
    }
  }
  std::string label;
  for (std::size_t i = 0; i < kModifiers.size(); ++i) {
    if (held[i]) label += kModifiers[i].label;
  }
  return label + std::string(text);
}

std::string registered_accelerator(std::string_view accelerator) {
  if (accelerator.empty() || accelerator.starts_with(kShowOnlyMarker)) return {};
  std::string out(accelerator);
  // "Cmd+Shift+E" becomes "CmdOrCtrl+Shift+E", while "Alt+G" stays as it is.
  replace_all(out, "Cmd+", "CmdOrCtrl+");
  return out;
}

std::string item_text(const MenuEntry& entry) {
  std::string text(entry.label);
  if (entry.accelerator.starts_with(kShowOnlyMarker)) {
    // "Show Metrics" with "@⇧M" reads "Show Metrics    Shift+M".
    text += "    " + shortcut_label(entry.accelerator.substr(kShowOnlyMarker.size()));
  }
  return text;
}

// The answer decides whether a view's checked report has any effect on the item. The space in
// "Show " keeps the prefix to a whole word.
bool is_check_item(std::string_view table_title, std::string_view label) {
  return table_title == "Window" || table_title == "Tools" || label.starts_with("Show ");
}

std::string keyboard_shortcuts_message() {
  std::string message;
  for (const Section& section : kShortcutSections) {
    std::string entries;
    for (const MenuTable& table : kTables) {
      if (table.title != section.table) continue;
      for (const MenuEntry& entry : table.items) {
        // Commands without a shortcut, such as "Close Path", have nothing to list.
        if (entry.accelerator.empty()) continue;
        std::string_view keys = entry.accelerator;
        while (keys.starts_with(kShowOnlyMarker)) keys.remove_prefix(kShowOnlyMarker.size());
        if (!entries.empty()) entries += "   ";
        entries += shortcut_label(keys) + " " + std::string(entry.label);
      }
    }
    // The blank line goes before each section but the first, so the message neither starts nor
    // ends with one.
    if (!message.empty()) message += "\n\n";
    message += std::string(section.title) + "\n" + entries;
  }
  return message;
}

}  // namespace kavlo::menus

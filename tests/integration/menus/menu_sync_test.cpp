/*
 * Drives the menu code through a headless shell, with the test acting as page and as user. A page
 * reports by label which items are enabled and checked; the report is kept for its view and shown
 * on the bar once that view is the active one of the focused window. There are two bars, for
 * launcher and for editor views, which share many labels, so item ids carry the prefix "launcher:"
 * or "editor:". Clicks go the other way, from the bar to the active view as a script. The tests
 * read the bars, the sent scripts and a counter of item changes.
 */
#include "menus/menu_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "core/app.hpp"
#include "core/config.hpp"
#include "menus/menu_tables.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/executor.hpp"

namespace kavlo {
namespace {

using platform::MenuBar;
using platform::MenuItem;
using platform::Submenu;

// The exact text of the shortcuts dialog: a title line per section, entries three spaces apart, a
// blank line between sections. It is no plain copy of a bar: Panels has no menu there, and the
// Application menu has no section here. Key names differ as well: "Shift+Ctrl+E" here is the
// accelerator "CmdOrCtrl+Shift+E" on the bar.
constexpr const char* kShortcutsMessage =
    "File\n"
    "Ctrl+N New Window   Ctrl+O Open Project…   Shift+Ctrl+E Export Font…   "
    "Ctrl+W Close Project\n\n"
    "Edit\n"
    "Ctrl+Z Undo   Shift+Ctrl+Z Redo   Ctrl+X Cut   Ctrl+C Copy   Ctrl+A Select All   "
    "Ctrl+D Duplicate   Shift+Ctrl+C Copy as Image\n\n"
    "View\n"
    "Ctrl+= Zoom In   Ctrl+- Zoom Out   Ctrl+0 Actual Size   Shift+M Show Metrics   "
    "Shift+C Show Notes   Shift+S Show Glyph Sketches\n\n"
    "Panels\n"
    "Alt+G Glyphs   Alt+L Layers   Alt+N Notes   Alt+P Properties   Alt+K Kerning   "
    "Alt+F Font Settings   Alt+S App Settings\n\n"
    "Glyph\n"
    "Shift+Alt+G Add Glyphs…   Shift+Alt+C Add Component…   Shift+Ctrl+D Decompose Component\n\n"
    "Path\n"
    "C Join Endpoints   Shift+J Merge Points   Shift+B Break Segment   "
    "X Reverse Path Direction   Ctrl+Alt+O Simplify Path   Ctrl+Alt+U Union Paths   "
    "Ctrl+Alt+S Subtract Paths   Ctrl+Alt+I Intersect Paths   Ctrl+Alt+E Exclude Paths   "
    "Shift+H Flip Horizontal   Shift+V Flip Vertical   Shift+R Rotate 90° Clockwise   "
    "Shift+Alt+R Rotate 90° Counterclockwise\n\n"
    "Tools\n"
    "V Move   P Pen   B Brush   S Sketch   T Text   H Hand   R Rectangle   L Ellipse   K Knife   "
    "U Measure   N Note";

// The result points into the given bar, so callers keep the bar in a variable and do not pass a
// temporary. A missing title throws, which fails the test at once instead of going on with a wrong
// menu.
const Submenu& submenu(const MenuBar& bar, const std::string& title) {
  auto found = std::find_if(bar.menus.begin(), bar.menus.end(),
                            [&](const Submenu& menu) { return menu.title == title; });
  if (found == bar.menus.end()) throw std::runtime_error("no submenu " + title);
  return *found;
}

std::vector<std::string> texts(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.text);
  return out;
}

// An id marks the items that belong to the program; separators and the system's standard items
// have none and are left out.
std::vector<MenuItem> program_items(const MenuBar& bar) {
  std::vector<MenuItem> out;
  for (const auto& menu : bar.menus) {
    for (const auto& item : menu.items) {
      if (!item.id.empty()) out.push_back(item);
    }
  }
  return out;
}

// Holds a complete app on a headless shell. Its helpers speak either for the page (report) or for
// start-up code (open_window, open_editor), and the bar readers return what is shown at that
// moment.
class MenuSyncTest : public testing::Test {
 protected:
  void SetUp() override {
    // The same wiring as start-up: focus applies a window's state, clicks are dispatched,
    // destruction forgets.
    platform::Events events;
    // Only gaining focus does something. When a window loses it, the bar keeps the states it last
    // showed.
    events.focus_changed = [this](const std::string& window, bool focused) {
      if (focused) menus::apply_to_focus(app, window);
    };
    events.destroyed = [this](const std::string& window) { menus::forget(app, window); };
    events.menu_clicked = [this](const std::string& id) { menus::dispatch_click(app, id); };
    shell.set_events(std::move(events));
    // Has to succeed before any test body runs, as the helpers below dereference app.menus.
    ASSERT_TRUE(menus::setup(app));
  }

  void open_window(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = "index.html";
    ASSERT_TRUE(shell.create_window(spec));  // the new window takes focus
  }

  // Puts an editor view into the window and makes it the active view, as opening a project does.
  void open_editor(const std::string& window, const std::string& view) {
    platform::ViewSpec spec;
    spec.label = view;
    spec.url = "kavlo-editor://localhost";
    ASSERT_TRUE(shell.add_view(window, spec));
    // A window's first view has the window's own label, so this hides the launcher view and leaves
    // the editor in front.
    ASSERT_TRUE(shell.hide_view(window));
    menus::activate(app, window, view);
  }

  // A page's update_menu call, which runs in the command handler on the main thread.
  support::Status report(const std::string& view, std::vector<std::string> enabled,
                         std::vector<std::string> checked = {}) {
    // Filled inside the task and read right after run_on_main, so the task must have finished by
    // then. If it never ran, the optional stays empty and the caller gets the "not run" failure.
    std::optional<support::Status> out;
    EXPECT_TRUE(shell.run_on_main([&] {
      out.emplace(menus::update_menu(app, view, std::move(enabled), std::move(checked)));
    }));
    return out ? *out : support::fail("not run");
  }

  // Returns a copy, a snapshot that later reports do not change; fetch the bar again after each
  // step that may alter it.
  MenuBar bar(platform::MenuBarId id) { return *shell.menu_bar(id); }
  MenuBar launcher_bar() { return bar(app.menus->launcher.menu); }
  MenuBar editor_bar() { return bar(app.menus->editor.menu); }

  // A program item as its bar shows it now.
  MenuItem item(const std::string& item_id) {
    // The prefix picks the bar: "launcher:New Window" is looked up in the launcher bar, any other
    // id in the editor bar.
    const bool launcher = item_id.starts_with("launcher:");
    for (const auto& each : program_items(launcher ? launcher_bar() : editor_bar())) {
      if (each.id == item_id) return each;
    }
    // An unknown id marks the test as failed and yields a default item, so a mistyped id cannot
    // pass as an item that is merely disabled.
    ADD_FAILURE() << "no item " << item_id;
    return {};
  }
  bool enabled(const std::string& item_id) { return item(item_id).enabled; }
  bool checked(const std::string& item_id) { return item(item_id).checked; }

  platform::headless::HeadlessShell shell;
  core::Config config = *core::produce_config();
  support::Executor tasks;
  // Declared last because it is built from the three members above, and is therefore destroyed
  // before them.
  core::App app{shell, config, tasks};
};

TEST_F(MenuSyncTest, BothBarsPutTheProgramMenusBeforeWindow) {
  const std::string application = core::product_name_or_default(config);
  const std::vector<std::string> order = {application, "File",  "Edit",        "View",   "Glyph",
                                          "Path",      "Tools", "Application", "Window", "Help"};
  for (const MenuBar& each : {launcher_bar(), editor_bar()}) {
    std::vector<std::string> titles;
    for (const auto& menu : each.menus) titles.push_back(menu.title);
    EXPECT_EQ(titles, order);
  }
  // No window is open yet: the launcher bar is the one in place right after setup.
  EXPECT_EQ(shell.installed_menu_bar(), app.menus->launcher.menu);
  EXPECT_NE(app.menus->launcher.menu, app.menus->editor.menu);
}

TEST_F(MenuSyncTest, LauncherBarKeepsStandardEditingAndLeavesCommandWToTheWindow) {
  const MenuBar launcher = launcher_bar();
  const auto& file = submenu(launcher, "File").items;
  EXPECT_EQ(texts(file),
            (std::vector<std::string>{"New Window", "New UFO…", "Duplicate Project…",
                                      "Open Project…", "Open Cloud Project…", "Open Recent…",
                                      "Import Font…", "Export Font…", "Close Project"}));
  // An id is the bar's prefix followed by the label exactly as shown, ellipsis included.
  EXPECT_EQ(file[3].id, "launcher:Open Project…");
  EXPECT_EQ(file[0].accelerator, "CmdOrCtrl+N");
  EXPECT_EQ(file[7].accelerator, "CmdOrCtrl+Shift+E");
  // Close Project has no shortcut on this bar, which leaves Command-W to the standard Close item
  // checked below.
  EXPECT_EQ(file[8].accelerator, "");

  std::vector<std::string> edit = texts(menus::standard_edit_items());
  edit.insert(edit.end(), {"Duplicate", "Copy as Image", "Delete Selection"});
  EXPECT_EQ(texts(submenu(launcher, "Edit").items), edit);

  const auto& window = submenu(launcher, "Window").items;
  EXPECT_EQ(window.front().text, "Close");
  EXPECT_EQ(window.front().kind, MenuItem::Kind::kStandard);

  // The editing commands the launcher skipped are not program items of its bar.
  for (const char* label : {"Undo", "Redo", "Cut", "Copy", "Select All"}) {
    // The items are recorded under the bare label, without the prefix of their bar.
    EXPECT_FALSE(app.menus->launcher.items.contains(label)) << label;
    EXPECT_TRUE(app.menus->editor.items.contains(label)) << label;
  }
}

TEST_F(MenuSyncTest, EditorBarOwnsEditAndCloseProject) {
  const MenuBar editor = editor_bar();
  const auto& edit = submenu(editor, "Edit").items;
  // An ASSERT, because the checks below index up to edit[9].
  ASSERT_EQ(edit.size(), 10u);
  // The empty text is the separator before Paste. Paste is a standard item even here, while Undo,
  // Redo, Cut, Copy and Select All are program items.
  EXPECT_EQ(texts(edit),
            (std::vector<std::string>{"Undo", "Redo", "Cut", "Copy", "Select All", "Duplicate",
                                      "Copy as Image", "Delete Selection", "", "Paste"}));
  EXPECT_EQ(edit[0].id, "editor:Undo");
  EXPECT_EQ(edit[8].kind, MenuItem::Kind::kSeparator);
  EXPECT_EQ(edit[9].kind, MenuItem::Kind::kStandard);
  EXPECT_EQ(edit[9].role, platform::MenuRole::kPaste);

  const auto& file = submenu(editor, "File").items;
  EXPECT_EQ(file.size(), 9u);
  // The reverse of the launcher bar: here the shortcut belongs to Close Project, so the Window
  // menu must not offer a Close of its own.
  EXPECT_EQ(file.back().accelerator, "CmdOrCtrl+W");

  for (const auto& each : submenu(editor, "Window").items) {
    EXPECT_NE(each.text, "Close");
    EXPECT_EQ(each.kind, MenuItem::Kind::kCheck) << each.text;
  }
}

TEST_F(MenuSyncTest, ItemsCarryTheirKindTextAndShortcut) {
  for (const MenuBar& each : {launcher_bar(), editor_bar()}) {
    const auto& view = submenu(each, "View").items;
    EXPECT_EQ(view[0].text, "Zoom In");
    EXPECT_EQ(view[0].kind, MenuItem::Kind::kPlain);
    EXPECT_EQ(view[0].accelerator, "CmdOrCtrl+=");
    // A shortcut the page handles itself is only written into the text, after four spaces. Were it
    // an accelerator too, the menu would take the key press away from the page.
    EXPECT_EQ(view[3].text, "Show Metrics    Shift+M");
    EXPECT_EQ(view[3].kind, MenuItem::Kind::kCheck);
    EXPECT_EQ(view[3].accelerator, "");  // the page keeps the key press

    const auto& path = submenu(each, "Path").items;
    EXPECT_EQ(path.back().text, "Rotate 90° Counterclockwise    Shift+Alt+R");
    EXPECT_EQ(path.back().accelerator, "");

    for (const auto& tool : submenu(each, "Tools").items) {
      EXPECT_EQ(tool.kind, MenuItem::Kind::kCheck) << tool.text;
    }
    EXPECT_EQ(submenu(each, "Glyph").items[0].accelerator, "Alt+Shift+G");
    EXPECT_EQ(submenu(each, "Application").items[0].accelerator, "CmdOrCtrl+,");
  }
}

TEST_F(MenuSyncTest, EveryProgramItemStartsDisabledAndUnchecked) {
  for (const MenuBar& each : {launcher_bar(), editor_bar()}) {
    const auto items = program_items(each);
    EXPECT_FALSE(items.empty());
    for (const auto& program : items) {
      EXPECT_FALSE(program.enabled) << program.id;
      EXPECT_FALSE(program.checked) << program.id;
    }
  }
  // Both counts must agree, so that no recorded item is missing from its bar and none on the bar
  // goes unrecorded.
  EXPECT_EQ(program_items(launcher_bar()).size(), app.menus->launcher.items.size());
  EXPECT_EQ(program_items(editor_bar()).size(), app.menus->editor.items.size());
}

TEST_F(MenuSyncTest, ReportFromAnUnfocusedWindowWaitsForFocus) {
  open_window("launcher");
  open_window("launcher-1");  // now focused
  // The counter shows whether the shell was asked to alter an item at all, which the visible state
  // alone would not tell.
  const int changes = shell.menu_item_changes();

  ASSERT_TRUE(report("launcher", {"Open Project…"}));
  EXPECT_EQ(shell.menu_item_changes(), changes);
  EXPECT_FALSE(enabled("launcher:Open Project…"));

  shell.user_focus("launcher");
  EXPECT_TRUE(enabled("launcher:Open Project…"));
  // This item was not in the report, and what a report leaves out is disabled.
  EXPECT_FALSE(enabled("launcher:New Window"));
}

TEST_F(MenuSyncTest, FocusSwitchesItemStatesWithoutRebuildingTheBar) {
  open_window("launcher");
  open_window("launcher-1");
  ASSERT_TRUE(report("launcher", {"Open Project…", "New Window"}));
  ASSERT_TRUE(report("launcher-1", {"New Window", "Import Font…"}));
  // launcher-1 has the focus, so its report shows at once, while the one from launcher is only
  // stored.
  EXPECT_TRUE(enabled("launcher:Import Font…"));
  EXPECT_FALSE(enabled("launcher:Open Project…"));

  const platform::MenuBarId bar_id = *shell.installed_menu_bar();
  // Going to launcher turns Open Project… on and Import Font… off, while New Window is enabled in
  // both reports and stays untouched: 2 changes. Going back reverses the same two, which makes 4.
  const int changes = shell.menu_item_changes();
  shell.user_focus("launcher");
  EXPECT_EQ(shell.installed_menu_bar(), bar_id);
  EXPECT_TRUE(enabled("launcher:Open Project…"));
  EXPECT_TRUE(enabled("launcher:New Window"));
  EXPECT_FALSE(enabled("launcher:Import Font…"));
  // Only the two items whose state differs are touched.
  EXPECT_EQ(shell.menu_item_changes(), changes + 2);

  shell.user_focus("launcher-1");
  EXPECT_FALSE(enabled("launcher:Open Project…"));
  EXPECT_TRUE(enabled("launcher:Import Font…"));
  EXPECT_EQ(shell.menu_item_changes(), changes + 4);
}

TEST_F(MenuSyncTest, ReturningToAViewRestoresItsReport) {
  open_window("launcher");
  ASSERT_TRUE(report("launcher", {"Open Project…"}));
  // The window stays the same; only its active view changes, and with it the kind of bar.
  open_editor("launcher", "editor-1");
  EXPECT_EQ(shell.installed_menu_bar(), app.menus->editor.menu);
  ASSERT_TRUE(report("editor-1", {"Undo"}));
  EXPECT_TRUE(enabled("editor:Undo"));

  // Reports from the hidden launcher view are kept for later.
  ASSERT_TRUE(report("launcher", {"Open Project…", "New Window"}));
  EXPECT_FALSE(enabled("launcher:New Window"));

  // The launcher view is named like its window, hence the same label twice. The later of its two
  // reports is the one applied.
  menus::activate(app, "launcher", "launcher");
  EXPECT_EQ(shell.installed_menu_bar(), app.menus->launcher.menu);
  EXPECT_TRUE(enabled("launcher:Open Project…"));
  EXPECT_TRUE(enabled("launcher:New Window"));
}

TEST_F(MenuSyncTest, ActivationFromAnotherThreadAppliesTheView) {
  open_window("launcher");
  platform::ViewSpec spec;
  spec.label = "cloud-abc";
  ASSERT_TRUE(shell.add_view("launcher", spec));
  // The view exists but is not active yet, so its report is stored without showing.
  ASSERT_TRUE(report("cloud-abc", {"Export Font…"}));
  EXPECT_FALSE(enabled("editor:Export Font…"));

  std::thread task([this] { menus::activate(app, "launcher", "cloud-abc"); });
  // After the join nothing else is waited for: the activation must have taken effect by the time
  // activate returns. A "cloud-" view gets the editor bar.
  task.join();
  EXPECT_EQ(shell.installed_menu_bar(), app.menus->editor.menu);
  EXPECT_TRUE(enabled("editor:Export Font…"));
}

TEST_F(MenuSyncTest, ClickReachesTheActiveEditorViewOnly) {
  open_window("launcher");
  open_editor("launcher", "editor-1");
  shell.user_click_menu("editor:Open Project…");
  // The page receives the bare label as a quoted string; the "editor:" prefix has served to match
  // the bar and is dropped.
  EXPECT_EQ(
      shell.scripts("editor-1"),
      std::vector<std::string>{
          "window.dispatchEvent(new CustomEvent('desktop-menu',{detail:\"Open Project…\"}))"});
  EXPECT_TRUE(shell.scripts("launcher").empty());
}

TEST_F(MenuSyncTest, ClicksThatDoNotMatchTheFocusedWindowAreDropped) {
  open_window("launcher");
  open_editor("launcher", "editor-1");
  shell.user_click_menu("launcher:Open Project…");  // from the other kind of bar
  shell.user_click_menu("Open Project…");           // no bar prefix
  EXPECT_TRUE(shell.scripts("editor-1").empty());
  EXPECT_TRUE(shell.scripts("launcher").empty());

  // With no window focused even an id with the right prefix has no target.
  shell.user_unfocus_all();
  shell.user_click_menu("editor:Open Project…");
  EXPECT_TRUE(shell.scripts("editor-1").empty());

  shell.user_focus("launcher");
  shell.user_click_menu("editor:Show Notes");
  // Exactly one script: the clicks dropped before were not kept and sent later. It also shows that
  // editor-1 stayed the active view while the window had no focus.
  EXPECT_EQ(shell.scripts("editor-1").size(), 1u);
}

TEST_F(MenuSyncTest, KeyboardShortcutsShowsTheDialogAndSendsNoEvent) {
  open_window("launcher");
  shell.user_click_menu("launcher:Keyboard Shortcuts");
  auto dialogs = shell.message_dialogs();
  // An ASSERT, as the next lines read the first dialog.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].first, "Keyboard Shortcuts");
  EXPECT_EQ(dialogs[0].second, kShortcutsMessage);
  EXPECT_TRUE(shell.scripts("launcher").empty());
}

TEST_F(MenuSyncTest, PenIsCheckedOnlyWhileListed) {
  open_window("launcher");
  open_editor("launcher", "editor-1");
  // Pen is listed twice as checked, which must do no harm, and Zoom In is listed although it
  // cannot carry a check mark.
  ASSERT_TRUE(report("editor-1", {"Pen", "Move", "Zoom In"}, {"Pen", "Pen", "Zoom In"}));
  EXPECT_TRUE(checked("editor:Pen"));
  EXPECT_FALSE(checked("editor:Move"));
  EXPECT_FALSE(checked("editor:Zoom In"));  // a plain item has no check mark

  // A report replaces the one before it as a whole: Pen loses its check mark and Zoom In, no
  // longer listed, is disabled.
  ASSERT_TRUE(report("editor-1", {"Pen", "Move"}, {"Move"}));
  EXPECT_FALSE(checked("editor:Pen"));
  EXPECT_TRUE(checked("editor:Move"));
  EXPECT_TRUE(enabled("editor:Pen"));
  EXPECT_FALSE(enabled("editor:Zoom In"));
}

TEST_F(MenuSyncTest, ReportsComeOnlyFromProjectWindowViews) {
  // Near misses of the accepted labels: no number after the dash, a letter behind the number, a
  // capital letter, and "editor" and "cloud" without a suffix.
  for (const char* view : {"foo", "", "launcher-", "launcher-1a", "Launcher", "editor", "cloud"}) {
    auto reported = report(view, {"New Window"});
    ASSERT_FALSE(reported) << view;
    EXPECT_EQ(reported.error(), "Unknown menu source") << view;
  }
  // None of these views was ever opened, so only the form of the label decides. An empty report is
  // valid as well.
  EXPECT_TRUE(report("launcher-7", {}));
  EXPECT_TRUE(report("editor-3", {}));
  EXPECT_TRUE(report("cloud-x", {}));
}

TEST_F(MenuSyncTest, ForgetDropsTheWindowsRecords) {
  open_window("launcher");
  ASSERT_TRUE(report("launcher", {"New Window"}));
  open_editor("launcher", "editor-1");
  ASSERT_TRUE(report("editor-1", {"Undo"}));
  EXPECT_TRUE(enabled("editor:Undo"));

  menus::forget(app, "launcher");
  // Without an active entry the window shows its launcher view again, with no report left.
  menus::apply_to_focus(app, "launcher");
  EXPECT_EQ(shell.installed_menu_bar(), app.menus->launcher.menu);
  EXPECT_FALSE(enabled("launcher:New Window"));
  // Forgetting the window also dropped the report of the editor view it held, so activating that
  // view again finds nothing to enable.
  menus::activate(app, "launcher", "editor-1");
  EXPECT_FALSE(enabled("editor:Undo"));
}

TEST_F(MenuSyncTest, DestroyingAWindowForgetsIt) {
  open_window("launcher");
  open_window("launcher-1");
  ASSERT_TRUE(report("launcher-1", {"New Window"}));
  EXPECT_TRUE(enabled("launcher:New Window"));
  // The shell's destroyed event leads to menus::forget, as wired in SetUp; the test does not call
  // it itself.
  ASSERT_TRUE(shell.destroy_window("launcher-1"));
  // The empty report clears launcher, so an enabled New Window further down could only come from
  // the destroyed window.
  ASSERT_TRUE(report("launcher", {}));
  shell.user_focus("launcher");
  EXPECT_FALSE(enabled("launcher:New Window"));
  // Nothing of the destroyed window's report is left to apply.
  menus::apply_to_focus(app, "launcher-1");
  EXPECT_FALSE(enabled("launcher:New Window"));
}

TEST_F(MenuSyncTest, PoisonedContextFailsReportsAndLeavesTheMenuAlone) {
  open_window("launcher");
  ASSERT_TRUE(report("launcher", {"New Window"}));
  {
    // The inner scope releases the lock before the next report needs it; only the poison mark
    // stays behind.
    auto context = app.menus->context.lock();
    ASSERT_TRUE(context);
    context->poison();
  }
  auto reported = report("launcher", {"Open Project…"});
  ASSERT_FALSE(reported);
  EXPECT_EQ(reported.error(), "poisoned lock: another task failed inside");

  const int changes = shell.menu_item_changes();
  // These calls give no error back, so their failure shows only in what stays the same: no item
  // changes, New Window remains enabled as before the poisoning, and the click sends no script.
  menus::activate(app, "launcher", "editor-1");
  menus::apply_to_focus(app, "launcher");
  shell.user_click_menu("launcher:New Window");
  menus::forget(app, "launcher");
  EXPECT_EQ(shell.menu_item_changes(), changes);
  EXPECT_TRUE(enabled("launcher:New Window"));
  EXPECT_TRUE(shell.scripts("launcher").empty());
}

}  // namespace
}  // namespace kavlo

// Menus, panels, dialogs, close requests and the window-state store of the GTK backend.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "desktop.hpp"
#include "platform/gtk/accelerators.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/temp_dir.hpp"

namespace kavlo::gtk_e2e {
namespace {

using Kind = platform::MenuItem::Kind;

constexpr const char* kXdotool = "/usr/bin/xdotool";

// The id is derived from the label, so "Pen" becomes "t:Pen". Items start disabled and unchecked;
// a test has to enable one with set_menu_item before a click or shortcut does anything.
platform::MenuItem program_item(Kind kind, const std::string& label,
                                const std::string& accel = "") {
  return platform::MenuItem{kind,  "t:" + label, label, accel, platform::MenuRole::kNone,
                            false, false};
}

platform::MenuItem separator() {
  platform::MenuItem item;
  item.kind = Kind::kSeparator;
  return item;
}

// Counts what GTK and GObject log as warnings or criticals while it lives.
class ToolkitComplaints {
 public:
  // Each handler is given the address of m_count, so the object has to stay where it is until the
  // destructor has removed the handlers. A logged message fails the running test at once and also
  // raises the count.
  ToolkitComplaints() {
    for (const char* domain : kDomains) {
      m_handlers.push_back(g_log_set_handler(
          domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
          [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            ADD_FAILURE() << message;
            ++*static_cast<std::atomic<int>*>(data);
          },
          &m_count));
    }
  }
  ~ToolkitComplaints() {
    // Handler ids were stored in the order of kDomains, so the index pairs each id with the domain
    // it was registered for.
    for (std::size_t i = 0; i < m_handlers.size(); ++i)
      g_log_remove_handler(kDomains[i], m_handlers[i]);
  }
  int count() const { return m_count; }

 private:
  static constexpr const char* kDomains[] = {"Gtk", "GLib-GObject"};
  std::vector<guint> m_handlers;
  // Atomic because the loop's thread may log while the test's thread reads the count.
  std::atomic<int> m_count = 0;
};

// Focuses a window and waits until the toolkit says it has the keyboard.
bool focus(const std::string& label) {
  // This call only asks for the focus; the window gets it later, hence the polling that follows.
  if (!desktop().shell->focus_window(label)) return false;
  return eventually([&] {
    auto info = desktop().shell->window(label);
    return info && info->focused;
  });
}

// Keys go to whichever window is active, so call focus or showing first. Modifiers that are
// already held are released for the stroke, so that only the given combination arrives.
std::string press(const std::string& keys) {
  return run({kXdotool, "key", "--clearmodifiers", keys});
}

// Waits until a toplevel with this title is the active window, so that keys go to it.
bool showing(const std::string& title) {
  return eventually([&] {
    // The tool ends the name with a newline. Comparing the whole output also rejects longer titles
    // and error text.
    return run({kXdotool, "getactivewindow", "getwindowname"}) == title + "\n";
  });
}

TEST(GtkAccelerators, ProgramShortcutsBecomeGtkAccelerators) {
  // Plus is both the separator and a possible key: in "CmdOrCtrl++" the second one is the key and
  // becomes "plus", while "CmdOrCtrl+" in the list further down has no key and is refused. Letters
  // come out in lower case, with Shift kept as a modifier of its own.
  for (const auto& [written, gtk] : std::vector<std::pair<std::string, std::string>>{
           {"CmdOrCtrl+Shift+E", "<Primary><Shift>e"},
           {"CmdOrCtrl+=", "<Primary>equal"},
           {"CmdOrCtrl+-", "<Primary>minus"},
           {"CmdOrCtrl+,", "<Primary>comma"},
           {"CmdOrCtrl+0", "<Primary>0"},
           {"CmdOrCtrl+Alt+O", "<Primary><Alt>o"},
           {"Alt+G", "<Alt>g"},
           {"CmdOrCtrl++", "<Primary>plus"},
           {"F5", "F5"},
       }) {
    auto converted = platform::gtk::gtk_accelerator(written);
    // The error is read only when the assertion fails, since gtest evaluates the streamed text in
    // the failing branch alone.
    ASSERT_TRUE(converted) << written << ": " << converted.error();
    EXPECT_EQ(*converted, gtk) << written;
  }
  for (const std::string bad : {"Hyper+Q", "CmdOrCtrl+", "CmdOrCtrl+NoSuchKey"}) {
    EXPECT_FALSE(platform::gtk::gtk_accelerator(bad)) << bad;
  }
}

TEST(GtkShell, MenuBarsFollowTheProgramAndReportClicks) {
  platform::Shell& shell = *desktop().shell;
  platform::MenuBar model = standard_menu_bar();
  // The bar has five menus, so two before the end is the place of Window: the order becomes Shell
  // Test, File, Edit, Glyph, Window, Help.
  model.menus.insert(model.menus.end() - 2,
                     platform::Submenu{"Glyph",
                                       {program_item(Kind::kPlain, "Add Glyphs…", "Alt+Shift+G"),
                                        separator(), program_item(Kind::kCheck, "Pen"),
                                        program_item(Kind::kPlain, "Snap_to_Grid")}});
  auto bar = shell.build_menu_bar(model);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(shell.install_menu_bar(*bar));
  EXPECT_EQ(shell.installed_menu_bar(), *bar);

  auto items = desktop().shell->installed_menu_items();
  ASSERT_TRUE(items);
  // Four entries were added, but the separator is not listed, and neither are the standard items
  // of the other menus.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].id, "t:Add Glyphs…");
  EXPECT_FALSE((*items)[0].enabled);
  // A plain item has no check state at all, which differs from a check item that is off.
  EXPECT_EQ((*items)[0].checked, std::nullopt);
  EXPECT_EQ((*items)[1].checked, false);
  // GTK can read an underscore in a label as a mnemonic mark, so this name shows that the text
  // comes back unchanged.
  EXPECT_EQ((*items)[2].text, "Snap_to_Grid");

  // Only Pen is enabled here; Add Glyphs stays disabled for the clicks below.
  ASSERT_TRUE(shell.set_menu_item(*bar, "t:Pen", true, true));
  // The list is a snapshot, so it has to be fetched again to see the change.
  items = desktop().shell->installed_menu_items();
  EXPECT_TRUE((*items)[1].enabled);
  EXPECT_EQ((*items)[1].checked, true);
  EXPECT_EQ(shell.set_menu_item(*bar, "t:Missing", true, false).error(),
            "menu item not found: t:Missing");
  EXPECT_EQ(shell.set_menu_item(*bar + 100, "t:Pen", true, false).error(), "unknown menu bar");

  // Clicks go through the toolkit's actions; a disabled item does nothing.
  ASSERT_TRUE(desktop().shell->activate_menu_item("t:Add Glyphs…"));
  // The disabled item was activated first, so a click from it would stand before this one in the
  // list. Activating it still reports success. The exact lists and counts here need `clicks` to be
  // empty when the test starts.
  ASSERT_TRUE(desktop().shell->activate_menu_item("t:Pen"));
  EXPECT_TRUE(eventually([] { return !desktop().read(desktop().clicks).empty(); }));
  EXPECT_EQ(desktop().read(desktop().clicks), std::vector<std::string>{"t:Pen"});

  // An enabled item's shortcut takes the key from the page; a disabled one leaves it there.
  ASSERT_TRUE(shell.create_window(window_spec("keys")));
  ASSERT_TRUE(loaded("keys", kAssetPage));
  ASSERT_TRUE(
      eval("keys", "window.keys = []; addEventListener('keydown', e => keys.push(e.code))"));
  // The key strokes below are sent to the active window, so this one must have the keyboard first.
  ASSERT_TRUE(focus("keys"));
  ASSERT_TRUE(shell.set_menu_item(*bar, "t:Add Glyphs…", true, false));
  press("alt+shift+g");
  EXPECT_TRUE(eventually([] { return desktop().read(desktop().clicks).size() == 2; }));
  EXPECT_EQ(desktop().read(desktop().clicks).back(), "t:Add Glyphs…");
  ASSERT_TRUE(shell.set_menu_item(*bar, "t:Add Glyphs…", false, false));
  press("alt+shift+g");
  // The listener records physical key codes, so the stroke shows up as "KeyG" whatever character
  // Alt and Shift make of it.
  EXPECT_TRUE(eventually([] {
    auto keys = eval("keys", "keys.includes('KeyG')");
    return keys && *keys == true;
  }));
  // Checked only after the page has seen the key, when a click from the same stroke would have had
  // its chance to be recorded.
  EXPECT_EQ(desktop().read(desktop().clicks).size(), 2u);

  // Standard items act on the focused view themselves: select all, then close the window.
  ASSERT_TRUE(eval("keys",
                   "document.body.innerHTML = '<input id=field value=hello>'; "
                   "field.focus(); field.setSelectionRange(0, 0)"));
  // The selection was collapsed at 0 and "hello" has five characters, so [0, 5] shows that
  // everything was selected.
  press("ctrl+a");
  EXPECT_TRUE(eventually([] {
    return evaluated("keys", "[field.selectionStart, field.selectionEnd]") == Json::array({0, 5});
  }));
  // The Edit menu's shortcut took this key before the page could see it, although the edit item
  // named no accelerator itself.
  EXPECT_EQ(evaluated("keys", "keys.includes('KeyA')"), false);
  press("ctrl+w");
  EXPECT_TRUE(eventually([] { return !desktop().shell->window("keys"); }));

  // Installing another bar switches every window's menus and shortcuts to it.
  platform::MenuBar other = standard_menu_bar();
  // Index 1 is the File menu, which is empty in the standard bar. Its single program item is
  // therefore the only one listed once this bar is installed.
  other.menus[1].items = {program_item(Kind::kPlain, "New Window", "CmdOrCtrl+N")};
  auto second = shell.build_menu_bar(other);
  ASSERT_TRUE(second);
  ASSERT_TRUE(shell.install_menu_bar(*second));
  items = desktop().shell->installed_menu_items();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].id, "t:New Window");
  // A shortcut that cannot be converted fails the whole bar when it is built, before anything is
  // installed.
  EXPECT_FALSE(shell.build_menu_bar({{{"Bad", {program_item(Kind::kPlain, "X", "Hyper+X")}}}}));
}

TEST(GtkShell, PanelsAnswerLaterWithoutBlockingTheLoop) {
  platform::Shell& shell = *desktop().shell;
  platform::PanelRequest seen;
  // The interceptor answers in place of a real chooser: it calls done with the choice and returns
  // true to say that it took the request.
  desktop().shell->set_panel_interceptor([&seen](const platform::PanelRequest& request,
                                                 std::function<void(platform::PanelAnswer)>& done) {
    seen = request;
    done(platform::PanelChoice(std::vector<std::string>{"/fonts/Sans.ufo"}));
    return true;
  });
  platform::PanelRequest request{
      platform::PanelKind::kOpen, "Open Project", "/fonts", false, true, false, {{"UFO", {"ufo"}}}};
  EXPECT_EQ(*platform::wait_for_panel(shell, request), std::vector<std::string>{"/fonts/Sans.ufo"});
  EXPECT_EQ(seen.title, "Open Project");
  // The interceptor writes to the local `seen`, so it must be gone before the test returns.
  // Removing it also lets the next requests open real choosers.
  desktop().shell->set_panel_interceptor(nullptr);

  // A real chooser: the loop keeps running while it is open, and Escape cancels it.
  auto answer = std::make_shared<std::promise<platform::PanelAnswer>>();
  // A promise can't be copied, but the callback has to be copyable, so it holds a shared pointer.
  // That also keeps the promise alive if an assertion ends the test before the answer comes.
  auto answered = answer->get_future();
  platform::PanelRequest save;
  save.kind = platform::PanelKind::kSave;
  save.title = "Kavlo Save Panel";
  save.default_path = "/tmp/Export.otf";
  shell.show_panel(
      save, [answer](platform::PanelAnswer chosen) { answer->set_value(std::move(chosen)); });
  ASSERT_TRUE(showing("Kavlo Save Panel"));
  EXPECT_FALSE(shell.windows().empty());
  // Escape is sent again about once a second until the answer is there, since a stroke that
  // arrives before the chooser takes input would be lost.
  ASSERT_TRUE(eventually([&] {
    press("Escape");
    return answered.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  }));
  // There are two layers: the outer result says the panel worked, and the empty choice inside it
  // says the user cancelled. The future can be read only once.
  EXPECT_EQ(*answered.get(), std::nullopt);

  // Files and folders at once: entering a folder of a wanted type (a UFO package) chooses it.
  auto dir = support::TempDir::create("kavlo-panel-");
  ASSERT_TRUE(dir);
  const auto package = dir->path() / "Sans.ufo";
  // A UFO package is a directory on disk, so an empty one with the right extension is enough for
  // the filter.
  std::filesystem::create_directory(package);
  ASSERT_TRUE(support::write_file(dir->path() / "Family.designspace", "<designspace/>"));
  platform::PanelRequest open;
  open.title = "Kavlo Open Panel";
  open.default_path = dir->path().string();
  open.files_and_folders = true;
  open.filters = {{"UFO", {"ufo"}}, {"Designspace", {"designspace"}}};
  auto picked = std::make_shared<std::promise<platform::PanelAnswer>>();
  auto picked_answer = picked->get_future();
  shell.show_panel(open, [picked](platform::PanelAnswer chosen) { picked->set_value(chosen); });
  ASSERT_TRUE(showing("Kavlo Open Panel"));
  // In GTK's file chooser this opens the entry for typing a path. The closing slash typed next
  // makes the chooser enter the folder.
  press("ctrl+l");
  run({kXdotool, "type", "--delay", "10", package.string() + "/"});
  press("Return");
  // Waiting with a bound before reading the future turns a missing answer into a failure instead
  // of a hang.
  ASSERT_EQ(picked_answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(*picked_answer.get(), std::vector<std::string>{package.string()});

  // The package typed as a name, without a closing slash, is chosen with Enter as well; and
  // cancelling with Escape leaves the toolkit nothing to complain about.
  ToolkitComplaints complaints;
  // The first round chooses the package and the second cancels. Each needs its own promise,
  // because a promise can be set only once.
  for (const bool cancel : {false, true}) {
    auto choice = std::make_shared<std::promise<platform::PanelAnswer>>();
    auto chosen = choice->get_future();
    shell.show_panel(open, [choice](platform::PanelAnswer answer) { choice->set_value(answer); });
    ASSERT_TRUE(showing("Kavlo Open Panel"));
    if (cancel) {
      press("Escape");
    } else {
      press("ctrl+l");
      run({kXdotool, "type", "--delay", "10", package.string()});
      press("Return");
    }
    ASSERT_EQ(chosen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(*chosen.get(), cancel ? platform::PanelChoice()
                                    : platform::PanelChoice(std::vector{package.string()}));
    // Both rounds use the same title, so the old panel has to be gone before the next one opens;
    // otherwise showing could match the wrong one. The search takes a pattern, anchored here to
    // match the full title, and prints nothing when no window fits.
    ASSERT_TRUE(eventually([] {
      return run({kXdotool, "search", "--onlyvisible", "--name", "^Kavlo Open Panel$"}).empty();
    }));
  }
  // The panel's clean-up runs on the loop after the answer; one more turn of it lets it finish.
  ASSERT_TRUE(shell.run_on_main([] {}));
  EXPECT_EQ(complaints.count(), 0);
}

TEST(GtkShell, MessageDialogShowsWithoutWaiting) {
  desktop().shell->message_dialog("Kavlo Test Notice", "Something happened.");
  ASSERT_TRUE(showing("Kavlo Test Notice"));
  EXPECT_TRUE(desktop().shell->window("home"));  // the loop still answers
  // Return is sent on each poll until the dialog has closed. This search also counts hidden
  // windows, so the dialog must be destroyed and not just hidden.
  EXPECT_TRUE(eventually([] {
    press("Return");
    return run({kXdotool, "search", "--name", "Kavlo Test Notice"}).empty();
  }));
}

TEST(GtkShell, CloseRequestsCanKeepAWindowOpen) {
  platform::Shell& shell = *desktop().shell;
  ASSERT_TRUE(shell.create_window(window_spec("closer")));
  {
    std::lock_guard lock(desktop().mutex);
    // The main thread reads this set while it handles close requests, so the label goes in under
    // the lock and before the request is made.
    desktop().keep_open.insert("closer");
  }
  // Success means the request was made, not that the window closed: the call succeeds here
  // although the window stays.
  ASSERT_TRUE(shell.close_window("closer"));
  ASSERT_TRUE(eventually([] {
    auto asked = desktop().read(desktop().close_requests);
    // Exactly one entry, so a single call may not ask twice.
    return std::count(asked.begin(), asked.end(), "closer") == 1;
  }));
  EXPECT_TRUE(shell.window("closer"));
  {
    std::lock_guard lock(desktop().mutex);
    desktop().keep_open.erase("closer");
  }
  ASSERT_TRUE(shell.close_window("closer"));
  // The close is carried out later on the loop, so the record of it is polled for before the
  // window is looked up.
  EXPECT_TRUE(eventually([] {
    auto gone = desktop().read(desktop().destroyed);
    return std::find(gone.begin(), gone.end(), "closer") != gone.end();
  }));
  EXPECT_FALSE(shell.window("closer"));
}

// A missing file, text that doesn't parse and an absent label all give nullopt. Callers that poll
// can thus treat each of them as not saved yet.
std::optional<Json> saved_state(const std::string& label) {
  auto text = support::read_file(desktop().state_file);
  if (!text) return std::nullopt;
  auto json = support::parse_json(*text);
  if (!json || !json->contains(label)) return std::nullopt;
  return (*json)[label];
}

TEST(GtkShell, WindowStateIsSavedAndRestoredByLabel) {
  platform::Shell& shell = *desktop().shell;
  auto spec = window_spec("stateful");
  spec.size = {700, 500};
  ASSERT_TRUE(shell.create_window(spec));
  // The store is written some time after the window appears, so the file is polled.
  ASSERT_TRUE(eventually([] {
    auto entry = saved_state("stateful");
    return entry && (*entry)["width"] == 700 && (*entry)["height"] == 500;
  }));
  // The label has to be free before the window can be created again; the saved entry outlives the
  // window.
  ASSERT_TRUE(shell.destroy_window("stateful"));

  // Created again, the window takes the saved size rather than the one it asks for.
  spec.size = {300, 300};
  ASSERT_TRUE(shell.create_window(spec));
  auto info = shell.window("stateful");
  // The file holds logical sizes while inner_size is in device pixels: at a scale of 2, the saved
  // 700 by 500 gives 1400 by 1000.
  EXPECT_EQ(info->inner_size.width, static_cast<std::uint32_t>(700 * info->scale));
  EXPECT_EQ(info->inner_size.height, static_cast<std::uint32_t>(500 * info->scale));

  ASSERT_TRUE(shell.maximize("stateful"));
  ASSERT_TRUE(eventually([] {
    auto entry = saved_state("stateful");
    return entry && (*entry)["maximized"] == true;
  }));
  // Maximizing must not overwrite the saved size with that of the full screen.
  EXPECT_EQ((*saved_state("stateful"))["width"], 700);  // the size to return to
  ASSERT_TRUE(shell.destroy_window("stateful"));

  // The saved maximized state wins over the description's.
  spec.maximized = false;
  ASSERT_TRUE(shell.create_window(spec));
  // Polled, because the window manager maximizes the window some time after it is created.
  EXPECT_TRUE(eventually([] {
    auto restored = desktop().shell->window("stateful");
    return restored && restored->maximized;
  }));
  ASSERT_TRUE(shell.destroy_window("stateful"));
}

}  // namespace
}  // namespace kavlo::gtk_e2e

// choose_family_folder and remember_family against a registered session on the headless
// desktop, with the family written into real folders as the runtime would.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "app_fixture.hpp"
#include "core/page_events.hpp"
#include "local_fixture.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/runtime_protocol.hpp"
#include "windows/project_windows.hpp"

namespace protocol = support::runtime_protocol;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using local_test::read_text;
using local_test::write_text;
using platform::Json;

constexpr const char* kEditor = "editor-1";

// Registers by hand the session that opening a project would create. No runtime serves it: the
// tests play that part by writing the designspace, and in places the family file, themselves.
class FamilyTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell.create_window(config.launcher_window));
    ASSERT_TRUE(shell.add_view("launcher", project_view(kEditor)));
    // A session must own a child process. This one exits at once and is collected right here, so
    // only its handle goes into the session.
    auto child = support::spawn({{"/bin/true"}, {}, support::Stdio::kNull, support::Stdio::kNull});
    ASSERT_TRUE(child) << child.error();
    (void)child->wait();
    auto session_dir = support::TempDir::create("kavlo-family-session-");
    ASSERT_TRUE(session_dir) << session_dir.error();
    // Taken while session_dir still holds the folder; the registration below moves the TempDir
    // into the session, which then owns it.
    family_file = session_dir->path() / protocol::kFamilyFile;
    register_session(
        "launcher", core::LocalSession{kEditor, ufo, url_of("http://127.0.0.1:5173/"), std::nullopt,
                                       std::move(*child), std::move(*session_dir)});
  }

  // The answer has to be queued before the command runs, because the panel takes it while the
  // command is under way. An empty optional stands for cancelling.
  support::Result<Json> choose(platform::PanelChoice answer, const std::string& view = kEditor) {
    shell.queue_panel_answer(std::move(answer));
    return shell.invoke(view, "choose_family_folder", Json::object());
  }

  support::Result<Json> remember(const std::string& view = kEditor) {
    return shell.invoke(view, "remember_family", Json::object());
  }

  // Copies both paths out while the registry is held and lets go on return, so it must not be
  // called by a thread that already holds the registry.
  std::pair<fs::path, std::optional<fs::path>> project_and_original() {
    auto sessions = app.sessions.hold();
    const core::LocalSession& session = *sessions->by_window("launcher");
    return {session.project, session.original};
  }

  support::TempDir temp = *support::TempDir::create("kavlo-family-");
  // The temp folder may lie behind a symbolic link; resolving it first keeps later path
  // comparisons exact. Members initialise in declaration order, so temp must stay above dir, and
  // dir above the paths built from it.
  const fs::path dir = fs::canonical(temp.path());
  const fs::path ufo = dir / "Sans.ufo";
  const fs::path family = dir / "Sans Family";
  // The designspace carries the folder's own name, which is how remember_family finds it from the
  // folder path alone.
  const fs::path designspace = family / "Sans Family.designspace";
  fs::path family_file;
};

TEST_F(FamilyTest, ProposesTheProjectNameAndLeavesNothingWhenCancelled) {
  // Cancelling is a successful call that returns false, whereas a panel that fails to open gives
  // an error.
  auto result = choose(std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, Json(false));
  EXPECT_FALSE(fs::exists(family_file));
  auto panels = shell.panels();
  ASSERT_EQ(panels.size(), 1u);
  const platform::PanelRequest& panel = panels[0].request;
  EXPECT_EQ(panel.kind, platform::PanelKind::kSave);
  EXPECT_EQ(panel.title, "Save Designspace and masters in a new folder");
  EXPECT_EQ(panel.default_path, (dir / "Sans").string());  // beside the project
  EXPECT_TRUE(panel.filters.empty());
}

TEST_F(FamilyTest, AFailedPanelIsAnErrorAndLeavesNothing) {
  // Invoked directly, because choose() would queue an answer as well as this failure.
  shell.queue_panel_failure("Could not open the file chooser");
  auto result = shell.invoke(kEditor, "choose_family_folder", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not open the file chooser");
  EXPECT_FALSE(fs::exists(family_file));
}

TEST_F(FamilyTest, RecordsEachNewFolderWhole) {
  auto first = choose(std::vector{(dir / "First").string()});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, Json(true));
  EXPECT_EQ(read_text(family_file), (dir / "First").string());

  auto second = choose(std::vector{family.string()});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_text(family_file), family.string());  // replaced, no line end
  // Counts the entries of the session folder; the one expected is the family file itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(family_file.parent_path()), {}), 1)
      << "no temporary file is left beside the family file";
}

TEST_F(FamilyTest, RefusesFoldersThatExistOrAreNotUtf8) {
  // A valid choice is recorded first, so that the last check can show the refusals left it
  // untouched.
  ASSERT_TRUE(choose(std::vector{family.string()}));
  fs::create_directories(dir / "Taken");
  // The link's target is missing, so a check that follows links would report the name as free. The
  // link itself has to count as taken.
  fs::create_symlink(dir / "nowhere", dir / "Dangling");
  for (const fs::path& taken : {dir / "Taken", dir / "Dangling"}) {
    auto result = choose(std::vector{taken.string()});
    ASSERT_FALSE(result) << taken;
    EXPECT_EQ(result.error(), "Choose a new family folder.");
  }
  // The byte 0xff cannot occur in UTF-8.
  auto invalid = choose(std::vector{(dir / "Bad\xff").string()});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid folder name");
  EXPECT_EQ(read_text(family_file), family.string());
}

// A relative path would name one folder for the shell and another for the runtime; a NUL byte
// would cut the path short where the system reads it.
TEST_F(FamilyTest, RefusesFoldersThatAreRelativeOrHoldNul) {
  ASSERT_TRUE(choose(std::vector{family.string()}));
  // A random name makes it unlikely that such a folder exists in the working directory, so the
  // refusal comes from the path being relative, not from the folder being taken.
  const std::string marker = "kavlo-family-" + support::random_name(8);
  // The explicit length 3 keeps the NUL, "/" and "x"; without it the literal would end at its
  // first byte and add nothing.
  for (const std::string& chosen :
       {marker, "./" + marker, (dir / "New").string() + std::string("\0/x", 3)}) {
    auto result = choose(std::vector{chosen});
    ASSERT_FALSE(result) << chosen;
    EXPECT_EQ(result.error(), "Invalid folder name");
  }
  EXPECT_EQ(read_text(family_file), family.string());
}

TEST_F(FamilyTest, AdoptsTheDesignspaceOnceTheRuntimeHasWrittenIt) {
  // No family file exists yet, so the system's own read error comes through.
  auto never_chosen = remember();
  ASSERT_FALSE(never_chosen);
  EXPECT_EQ(never_chosen.error(), "No such file or directory");

  ASSERT_TRUE(choose(std::vector{family.string()}));
  // The folder is now named but holds no designspace, and the session must stay as it was.
  auto early = remember();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "The family has not been saved.");
  EXPECT_EQ(project_and_original(), std::make_pair(ufo, std::optional<fs::path>()));

  fs::create_directories(family);
  write_text(designspace, "<designspace/>");
  auto adopted = remember();
  ASSERT_TRUE(adopted) << adopted.error();
  EXPECT_EQ(*adopted, Json(nullptr));
  // The designspace becomes the project and the former project, Sans.ufo, moves into original.
  EXPECT_EQ(project_and_original(), std::make_pair(designspace, std::optional<fs::path>(ufo)));
  EXPECT_EQ(shell.window("launcher")->title, windows::project_title(app, designspace));
  auto scripts = shell.scripts("launcher");
  ASSERT_FALSE(scripts.empty());
  // The event goes to the launcher page, and the editor that asked gets no script.
  EXPECT_EQ(scripts.back(), core::page_event_script("family-created", Json(designspace.string())));
  EXPECT_TRUE(shell.scripts(kEditor).empty());

  // A second call moves the designspace itself into the original.
  ASSERT_TRUE(remember());
  EXPECT_EQ(project_and_original(),
            std::make_pair(designspace, std::optional<fs::path>(designspace)));
  EXPECT_EQ(shell.scripts("launcher").size(), scripts.size() + 1);
}

TEST_F(FamilyTest, NeedsAFolderWithAName) {
  // None of these ends in a usable name: the root has no last part, and "/fonts/.." ends in a step
  // upwards. They are written straight into the file, bypassing the panel.
  for (const char* folder : {"/", "/fonts/..", "", "."}) {
    write_text(family_file, folder);
    auto result = remember();
    ASSERT_FALSE(result) << folder;
    EXPECT_EQ(result.error(), "Invalid family folder") << folder;
  }
  fs::create_directories(family);
  write_text(designspace, "<designspace/>");
  // A trailing "/./" does no harm: the name still comes out as "Sans Family", and the designspace
  // is found.
  write_text(family_file, family.string() + "/./");
  EXPECT_TRUE(remember());
}

// The family file is the shell's own, written whole by rename; anything else found there is
// not trusted to name the family.
TEST_F(FamilyTest, AdoptsOnlyAFamilyTheFileNamesWhole) {
  fs::create_directories(family);
  write_text(designspace, "<designspace/>");
  const fs::path relative = fs::relative(family);
  // Proves that the relative path does reach the designspace from the working directory, so its
  // refusal below is due to its form alone.
  ASSERT_TRUE(fs::is_regular_file(relative / "Sans Family.designspace"));
  struct Case {
    std::string content;
    const char* error;
  };
  // In the first case, 15 counts the NUL, "/x/" and the 11 characters of "Sans Family". The last
  // part is thus a valid name, and the refusal comes from finding no designspace at the full path.
  const Case cases[] = {
      // Cut short by a NUL byte, this would name the family folder that exists.
      {family.string() + std::string("\0/x/Sans Family", 15), "The family has not been saved."},
      {relative.string(), "Invalid family folder"},
      {family.string() + "\xff", "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    write_text(family_file, c.content);
    auto result = remember();
    ASSERT_FALSE(result) << c.content;
    EXPECT_EQ(result.error(), c.error) << c.content;
  }
  EXPECT_EQ(project_and_original(), std::make_pair(ufo, std::optional<fs::path>()));

  // A link in its place is not followed, even to a file that names the family.
  write_text(dir / "elsewhere", family.string());
  // A symbolic link cannot be created over an existing file, so the old one goes first.
  fs::remove(family_file);
  fs::create_symlink(dir / "elsewhere", family_file);
  auto linked = remember();
  ASSERT_FALSE(linked);
  EXPECT_EQ(project_and_original(), std::make_pair(ufo, std::optional<fs::path>()));

  // Nor is a pipe waited on: that would hold every session while nobody writes to it.
  fs::remove(family_file);
  ASSERT_EQ(::mkfifo(family_file.c_str(), 0600), 0);
  // Run on another thread so that a hang can be noticed here. Without the write below, a stuck
  // call would also block get() and the whole test run.
  std::future<support::Result<Json>> piped =
      std::async(std::launch::async, [&] { return remember(); });
  if (piped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "remember_family waits on a pipe";
    std::ofstream(family_file) << family.string();  // lets the waiting read end
  }
  EXPECT_FALSE(piped.get());
  EXPECT_EQ(project_and_original(), std::make_pair(ufo, std::optional<fs::path>()));
}

TEST_F(FamilyTest, OnlyTheSessionsEditorViewMayAsk) {
  ASSERT_TRUE(windows::create(app, std::nullopt, std::nullopt));
  // The second window gets an editor view but no session. The labels below thus cover a launcher
  // page beside the real editor, an editor without a session, that window's launcher and an
  // unknown view.
  ASSERT_TRUE(shell.add_view("launcher-1", project_view("editor-2")));
  for (const char* view : {"launcher", "editor-2", "launcher-1", "editor-9"}) {
    for (const char* command : {"choose_family_folder", "remember_family"}) {
      auto result = shell.invoke(view, command, Json::object());
      ASSERT_FALSE(result) << view << " " << command;
      EXPECT_EQ(result.error(), "Active editor required") << view << " " << command;
    }
  }
  // The refusal has to come before any file chooser is shown.
  EXPECT_TRUE(shell.panels().empty());
}

TEST_F(FamilyTest, RememberingNeverHoldsTheMainThreadOnTheRegistry) {
  ASSERT_TRUE(choose(std::vector{family.string()}));
  fs::create_directories(family);
  write_text(designspace, "<designspace/>");

  // The handler returns at once while the registry is held elsewhere; the command then waits
  // on a worker and finishes once the registry is free.
  std::promise<void> dispatched;
  // Wraps the normal dispatch so that the promise is set when the handler returns, which may be
  // well before the reply. A promise can be set only once, so remember_family may run just once
  // after this.
  shell.set_command_handler(
      [&](const std::string& name, Json args, const std::string& view, platform::Reply reply) {
        app::dispatch_command(app, name, std::move(args), view, std::move(reply));
        if (name == "remember_family") dispatched.set_value();
      });
  auto held = app.sessions.hold();
  ASSERT_TRUE(held);
  // The call waits for its reply, which cannot come while this thread holds the registry, so it
  // needs a thread of its own.
  std::future<support::Result<Json>> result =
      std::async(std::launch::async, [&] { return remember(); });
  const auto returned = dispatched.get_future().wait_for(std::chrono::seconds(5));
  EXPECT_EQ(returned, std::future_status::ready);
  // The handler has returned but the reply is still outstanding, which shows that the command is
  // waiting for the registry and has not skipped it.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  { auto release = std::move(*held); }
  auto outcome = result.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(project_and_original().first, designspace);
}

}  // namespace
}  // namespace kavlo

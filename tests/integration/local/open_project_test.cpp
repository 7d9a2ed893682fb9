/*
 * Drives the local app's open command through a test shell and checks what each open or refusal
 * leaves behind. A typical test builds projects below `fonts`, calls `open(window, path,
 * options)`, and then compares records that must agree: the session of the window, the views in
 * the shell, and the processes that carry the project path as an argument. `app.editor_counter`
 * starts at 1 and moves on when an editor gets its number, so an unchanged value shows that a
 * refusal used none up. The tests near the end check path normalization and the
 * `project_destination` token, where no editor is opened.
 */
#include "local/open_project.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <future>

#include "local_app_fixture.hpp"
#include "support/runtime_protocol.hpp"
#include "support/url.hpp"

namespace protocol = support::runtime_protocol;

namespace kavlo {
namespace {

using namespace local_test;

class OpenProjectTest : public LocalAppTest {};

// Compared as a whole string with the script sent to the editor, so quoting and spacing count.
const std::string kSelectBold =
    R"(window.dispatchEvent(new CustomEvent('select-project-master',{detail:"Bold"})))";

TEST_F(OpenProjectTest, OpensAUfoInTheCallingWindow) {
  make_ufo(fonts / "Sans.ufo");
  // Declared outside the block because the text is checked after the capture object is gone.
  std::string diagnostics;
  {
    StderrCapture captured;
    auto opened = open("launcher", (fonts / "Sans.ufo").string());
    ASSERT_TRUE(opened) << opened.error();
    // Success carries only JSON null. What was opened has to be read from the session.
    EXPECT_EQ(*opened, Json(nullptr));
    diagnostics = captured.text();
  }
  auto s = session("launcher");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->label, "editor-1");
  EXPECT_EQ(s->project, fonts / "Sans.ufo");
  auto url = support::parse_url(s->url);
  ASSERT_TRUE(url) << s->url;
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_NE(diagnostics.find("Kavlo local diagnostic URL: " + s->url + "\n"), std::string::npos)
      << diagnostics;
  // Comparing the whole list also catches a second process started for the same project.
  EXPECT_EQ(processes_with_argument((fonts / "Sans.ufo").string()), std::vector{s->pid});

  auto editor = shell.view("editor-1");
  ASSERT_TRUE(editor);
  // The editor becomes a second view inside the launcher's own window. That window stays, and only
  // its launcher view is hidden.
  EXPECT_EQ(editor->window, "launcher");
  EXPECT_EQ(editor->url, "kavlo-editor://localhost");
  EXPECT_TRUE(editor->visible);
  EXPECT_FALSE(visible("launcher"));
  EXPECT_EQ(shell.window("launcher")->title, "Sans.ufo — kavlo");
  // The first editor took number 1, hence "editor-1", and left 2 for the next.
  EXPECT_EQ(app.editor_counter.load(), 2u);
}

TEST_F(OpenProjectTest, AnOpenProjectIsBroughtForwardFromAnotherWindow) {
  make_ufo(fonts / "Sans.ufo");
  ASSERT_TRUE(open("launcher", (fonts / "Sans.ufo").string()));
  const std::string other = new_window();
  // Puts the launcher view back in front of the editor, so that the first round of the loop has a
  // hidden editor to bring forward.
  ASSERT_TRUE(shell.show_view("launcher"));
  // Trailing and doubled separators name the same folder.
  for (const std::string& spelling : {(fonts / "Sans.ufo/").string(), fonts.string() + "//Sans.ufo",
                                      fonts.string() + "/./Sans.ufo"}) {
    // Focus goes back to the other window in each round. Without this the focus check would pass
    // on what the round before had done.
    shell.user_focus(other);
    auto again = open(other, spelling);
    ASSERT_TRUE(again) << spelling << ": " << again.error();
    EXPECT_TRUE(shell.window("launcher")->focused) << spelling;
    EXPECT_TRUE(visible("editor-1"));
    EXPECT_FALSE(visible("launcher"));
  }
  EXPECT_EQ(session_count(), 1u);
  EXPECT_FALSE(session(other));
  EXPECT_TRUE(visible(other));
  // The session's own project needs no master selected, so the editor gets no script, unlike when
  // a master of an open family is asked for.
  EXPECT_TRUE(events("editor-1").empty());
  EXPECT_EQ(app.editor_counter.load(), 2u);

  for (const Json& options : {Json{{"charset", "latin"}, {"destination", "new"}},
                              Json{{"source", "/in/A.otf"}, {"destination", "new"}}}) {
    // Options that ask for a new project cannot be met by showing the open one. The request is
    // refused even though a plain open of the same path succeeds.
    auto refused = open(other, (fonts / "Sans.ufo").string(), options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "This project is open. Choose a new destination.");
  }
}

TEST_F(OpenProjectTest, AMasterOfAnOpenFamilySelectsItInTheFamilyEditor) {
  make_designspace(fonts / "Family.designspace", {{"Regular", "A.ufo"}, {"Bold", "B.ufo"}});
  ASSERT_TRUE(open("launcher", (fonts / "Family.designspace").string()));
  const std::string other = new_window();
  auto forward = open(other, (fonts / "B.ufo").string());
  ASSERT_TRUE(forward) << forward.error();
  // The event carries the master's name from the designspace, "Bold", and not the name of the file
  // B.ufo that was asked for.
  EXPECT_EQ(events("editor-1"), std::vector{kSelectBold});
  EXPECT_FALSE(session(other));
}

TEST_F(OpenProjectTest, AFamilyWhoseMasterIsOpenElsewhereIsStopped) {
  make_designspace(fonts / "Family.designspace", {{"Regular", "A.ufo"}, {"Bold", "B.ufo"}});
  // The reverse order of the test before: the single master is open first, and the family that
  // contains it comes second.
  ASSERT_TRUE(open("launcher", (fonts / "B.ufo").string()));
  const std::string other = new_window();
  auto refused = open(other, (fonts / "Family.designspace").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "A master is already open in another project. Close that document before opening "
            "the family.");
  EXPECT_FALSE(session(other));
  EXPECT_TRUE(visible(other));
  // Still the value left by the first open, so the refused family took no editor number.
  EXPECT_EQ(app.editor_counter.load(), 2u);
  EXPECT_TRUE(processes_with_argument((fonts / "Family.designspace").string()).empty());
}

TEST_F(OpenProjectTest, ABrokenSourcesListBlocksOpening) {
  use_runtime((fs::path(KAVLO_TEST_FIXTURES) / "fixture-recording").string());
  make_ufo(fonts / "Sans.ufo");
  make_ufo(fonts / "Serif.ufo");
  ::setenv("KAVLO_FIXTURE_SOURCES", "[]", 1);
  // "[]" is well-formed JSON of the wrong kind, an array where an object is wanted. The refusal
  // therefore depends on a check of the kind, not on the parser. The variable is set for this one
  // open and removed before the next.
  auto own = open("launcher", (fonts / "Sans.ufo").string());
  ::unsetenv("KAVLO_FIXTURE_SOURCES");
  ASSERT_FALSE(own);
  EXPECT_NE(own.error().find("object"), std::string::npos) << own.error();
  EXPECT_TRUE(processes_with_argument((fonts / "Sans.ufo").string()).empty());
  EXPECT_FALSE(session("launcher"));

  // Once such a session is registered, every open has to read its list and fails.
  ASSERT_TRUE(open("launcher", (fonts / "Sans.ufo").string()));
  // The list is spoiled only after its session has opened. The next open is of an unrelated
  // project, which shows that one bad list blocks the others too.
  local_test::write_text(session("launcher")->temp_dir / protocol::kSourcesFile, "[1]");
  auto blocked = open(new_window(), (fonts / "Serif.ufo").string());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), own.error());
}

// Every open reads the sources list of each open session while it holds the registry, and the
// list lives in a folder that the runtime (or anyone) writes to: what is put there instead of a
// file must fail the open at once, never stall it and with it every open, close and request.
TEST_F(OpenProjectTest, ASourcesListThatIsNoFileFailsOpensAtOnce) {
  use_runtime((fs::path(KAVLO_TEST_FIXTURES) / "fixture-recording").string());
  make_ufo(fonts / "Sans.ufo");
  make_ufo(fonts / "Serif.ufo");
  ASSERT_TRUE(open("launcher", (fonts / "Sans.ufo").string()));
  // Belongs to the launcher's session, which stays open through both cases, so the path remains
  // valid for the whole test.
  const fs::path list = session("launcher")->temp_dir / protocol::kSourcesFile;
  const std::string other = new_window();
  struct Case {
    const char* what;
    std::function<void()> put;
    const char* error;
  };
  // A plain read would not return in either case: opening a pipe for reading waits for a writer,
  // and /dev/zero has no end. The second text is that of ELOOP, which open gives with O_NOFOLLOW
  // when the last part of the path is a link.
  const Case cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, "Invalid argument"},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", list); },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    // Needed before each case, since mkfifo and create_symlink both fail when the name is taken.
    // On a link it removes the link and not the device behind it.
    fs::remove(list);
    c.put();
    // Runs on its own thread so that this one can measure the time.
    auto opening =
        std::async(std::launch::async, [&] { return open(other, (fonts / "Serif.ufo").string()); });
    if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // A reader stuck on the pipe or the device cannot be released; end instead of hanging.
      std::fprintf(stderr, "opening beside %s did not end within 5 s\n", c.what);
      // A normal return would hang too, because the destructor of a future from std::async waits
      // for its thread. _Exit runs no destructors.
      std::_Exit(1);
    }
    auto refused = opening.get();
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error(), c.error) << c.what;
    EXPECT_TRUE(processes_with_argument((fonts / "Serif.ufo").string()).empty()) << c.what;
  }
  EXPECT_EQ(session_count(), 1u);
}

TEST_F(OpenProjectTest, TwoOpensOfOneProjectRunOneAfterTheOther) {
  make_ufo(fonts / "Sans.ufo");
  const std::string other = new_window();
  // Either thread may get there first, so the checks below hold for both orders and do not ask
  // which window got the editor.
  auto first = std::async(std::launch::async,
                          [&] { return open("launcher", (fonts / "Sans.ufo").string()); });
  auto second =
      std::async(std::launch::async, [&] { return open(other, (fonts / "Sans.ufo").string()); });
  auto a = first.get();
  auto b = second.get();
  EXPECT_TRUE(a) << a.error();
  EXPECT_TRUE(b) << b.error();
  // The later one found the earlier one's session and brought it forward.
  EXPECT_EQ(session_count(), 1u);
  // One number used for two successful opens: the later open made no editor of its own.
  EXPECT_EQ(app.editor_counter.load(), 2u);
  EXPECT_EQ(processes_with_argument((fonts / "Sans.ufo").string()).size(), 1u);
}

TEST_F(OpenProjectTest, RefusesBadRequestsBeforeStartingAnything) {
  make_ufo(fonts / "Sans.ufo");
  // Gives the cases an existing family folder, in which a new family must not be created.
  make_designspace(fonts / "Family" / "Family.designspace", {{"Regular", "A.ufo"}});
  fs::create_directory(fonts / "real");
  fs::create_symlink(fonts / "real", fonts / "link.ufo");
  const std::string busy = new_window();
  ASSERT_TRUE(shell.add_view(busy, cloud_view("cloud-abc")));
  const std::string sans = (fonts / "Sans.ufo").string();
  struct Case {
    std::string view;
    std::string project;
    Json options;
    std::string error;
  };
  // The three family cases share one message for different reasons: the folder already exists, the
  // path is relative, or the parent "none" is missing. The link case asks for a new destination
  // where a link already stands, so the name counts as taken although it is no real UFO folder.
  const Case cases[] = {
      {"editor-7", sans, Json::object(), "Launcher window required"},
      {"launcher",
       (fonts / "link.ufo").string(),
       {{"destination", "new"}, {"charset", "x"}},
       "The destination changed. Choose it again."},
      {"launcher",
       (fonts / "Family" / "New.designspace").string(),
       {{"source", "/in/A.glyphs"}},
       "Choose a new family folder."},
      {"launcher",
       "Fam/Fam.designspace",
       {{"source", "/in/A.glyphs"}},
       "Choose a new family folder."},
      {"launcher",
       (fonts / "none" / "Fam" / "Fam.designspace").string(),
       {{"source", "/in/A.glyphs"}},
       "Choose a new family folder."},
      {"launcher", "Sans.ufo", Json::object(), "Choose an absolute path to a .ufo folder."},
      // A recent project that has gone since, and a family whose file went with it.
      {"launcher",
       (fonts / "Gone.ufo").string(),
       Json::object(),
       "The project no longer exists at " + (fonts / "Gone.ufo").string() + "."},
      {"launcher",
       (fonts / "Gone" / "Gone.designspace").string(),
       Json::object(),
       "The project no longer exists at " + (fonts / "Gone" / "Gone.designspace").string() + "."},
      {"launcher",
       (fonts / "Family" / "Family.designspace").string(),
       {{"charset", "latin"}, {"destination", "new"}},
       "Choose a UFO destination for a new project."},
      {busy, sans, Json::object(), "Close the cloud project first."},
  };
  for (const auto& c : cases) {
    auto refused = open(c.view, c.project, c.options);
    ASSERT_FALSE(refused) << c.project;
    EXPECT_EQ(refused.error(), c.error) << c.project;
  }

  (**app.update.lock()).installing = true;
  // The path is a good one, so only the flag can cause this refusal. It is cleared again because
  // the next check has to get past it.
  auto updating = open("launcher", sans);
  ASSERT_FALSE(updating);
  EXPECT_EQ(updating.error(), "An update is installing. Open the project after restart.");
  (**app.update.lock()).installing = false;

  use_runtime((fonts / "missing" / "kavlo-local").string());
  auto missing = open("launcher", sans);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Local process executable missing: " + (fonts / "missing" / "kavlo-local").string());

  // Still the starting value: none of the refusals above used up an editor number.
  EXPECT_EQ(app.editor_counter.load(), 1u);
  EXPECT_EQ(session_count(), 0u);
  EXPECT_TRUE(visible("launcher"));
}

TEST_F(OpenProjectTest, AWindowHoldsOneProjectAndStartErrorsReachThePage) {
  make_ufo(fonts / "Sans.ufo");
  make_ufo(fonts / "Serif.ufo");
  ASSERT_TRUE(open("launcher", (fonts / "Sans.ufo").string()));
  auto second = open("launcher", (fonts / "Serif.ufo").string());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "This window already has a project.");
  // The search for an open project has to come before the rule of one project per window, or this
  // would be refused like the Serif one.
  EXPECT_TRUE(open("launcher", (fonts / "Sans.ufo").string())) << "the same project comes forward";

  fs::create_directory(fonts / "Empty.ufo");  // a folder, but no UFO for the runtime
  auto refused = open(new_window(), (fonts / "Empty.ufo").string());
  ASSERT_FALSE(refused);
  // The folder passes the path checks by its name, so the refusal comes from the runtime. Only the
  // prefix is compared because the rest is the runtime's own wording.
  EXPECT_TRUE(refused.error().starts_with(protocol::kNotOpened)) << refused.error();
  EXPECT_EQ(session_count(), 1u);
  EXPECT_EQ(app.editor_counter.load(), 2u);
}

TEST_F(OpenProjectTest, RuntimeIsFoundInTheResourcesUnlessConfigured) {
  EXPECT_EQ(*local::runtime_path(app),
            fs::path(KAVLO_TEST_RESOURCE_DIR) / "local-runtime/kavlo-local/kavlo-local");
  EXPECT_EQ(*local::runtime_path(app), fs::path(KAVLO_TEST_RUNTIME));
  use_runtime("relative/kavlo");
  // A configured path is returned as given and is not made absolute.
  EXPECT_EQ(*local::runtime_path(app), fs::path("relative/kavlo"));
}

TEST(NormalizedProject, FollowsThePathRules) {
  auto dir = *support::TempDir::create("kavlo-paths-");
  // Expected paths are built on the resolved root, since the temporary folder may itself lie
  // behind a link.
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "real" / "Open.ufo");
  fs::create_symlink(root / "real", root / "link");
  write_text(root / "real" / "File.ufo", "");
  write_text(root / "real" / "Family.designspace", "<designspace/>");
  fs::create_directory(root / "real" / "Folder.designspace");
  struct Case {
    fs::path given;
    bool accepted;
    std::string expected;  // the path when accepted, else the error
  };
  const std::string absolute = "Choose an absolute path to a .ufo folder.";
  // A UFO may be missing, but its parent must exist: link/New.ufo resolves the parent to real and
  // keeps the name, giving real/New.ufo, while gone/New.ufo fails. A designspace must already be
  // there as a file. Suffixes match in either case and keep their spelling.
  const Case cases[] = {
      {root / "link" / "New.ufo", true, (root / "real" / "New.ufo").string()},
      {root / "link" / "NEW.UFO", true, (root / "real" / "NEW.UFO").string()},
      {root / "link" / "Open.ufo", true, (root / "real" / "Open.ufo").string()},
      {root.string() + "/link//Open.ufo/", true, (root / "real" / "Open.ufo").string()},
      {root / "link" / "Family.designspace", true, (root / "real" / "Family.designspace").string()},
      {root / "real" / "File.ufo", false, "A file already exists at the selected UFO path."},
      {root / "real" / "Folder.designspace", false, absolute},
      {root / "real" / "Missing.designspace", false, absolute},
      {root / "real" / "Font.otf", false, absolute},
      {"real/Open.ufo", false, absolute},
      {root / "gone" / "New.ufo", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto normalized = local::normalized_project(c.given.string());
    // Stops here on a mismatch, because the next line reads the value or the error according to
    // `accepted`.
    ASSERT_EQ(normalized.has_value(), c.accepted) << c.given;
    EXPECT_EQ(c.accepted ? normalized->string() : normalized.error(), c.expected) << c.given;
  }
}

TEST_F(OpenProjectTest, DestinationTokenDescribesWhatIsThere) {
  const fs::path folder = fonts / "Sans.ufo";
  fs::create_directory(folder);
  write_text(fonts / "file.ufo", "");
  fs::create_symlink(folder, fonts / "link.ufo");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  const std::string nanos = std::to_string(info.st_mtim.tv_nsec);
  // The token is the folder's modification time, seconds followed by nanoseconds padded to nine
  // digits. With 12 seconds and 5000 nanoseconds, five zeros are added and the result is
  // "12000005000". The padding keeps different times from running together into the same digits.
  const std::string expected =
      std::to_string(info.st_mtim.tv_sec) + std::string(9 - nanos.size(), '0') + nanos;

  auto call = [&](const std::string& view, const fs::path& path) {
    return shell.invoke(view, "project_destination", {{"project", path.string()}});
  };
  EXPECT_EQ(*call("launcher", fonts / "New.ufo"), Json("new"));
  EXPECT_EQ(*call("launcher", folder), Json(expected));
  EXPECT_EQ(call("launcher", fonts / "file.ufo").error(),
            "Choose a UFO folder, not a file or shortcut.");
  // The link points to the folder accepted above, so links are judged as links and not followed.
  EXPECT_EQ(call("launcher", fonts / "link.ufo").error(),
            "Choose a UFO folder, not a file or shortcut.");
  // Only a missing entry counts as "new". Other failures of the lookup, here a parent that is a
  // plain file, come back as the system's text.
  EXPECT_EQ(call("launcher", fonts / "file.ufo" / "x.ufo").error(), "Not a directory");
  EXPECT_EQ(call("editor-1", folder).error(), "Launcher window required");
}

}  // namespace
}  // namespace kavlo

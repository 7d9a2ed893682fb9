// Local projects end to end in the real app: create a UFO from the launcher page, use the
// editor page through kavlo-editor://, close it again; import a font and take it through
// drafts, a family and a duplicate.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "kavlo_process.hpp"
#include "local_fixture.hpp"
#include "support/process.hpp"

namespace kavlo {
namespace {

using e2e::editor_view;
using e2e::Json;
using e2e::KavloProcess;
using e2e::script_true;
using e2e::window_titled;

// Runtime processes started for this run's home (they inherit its environment).
int runtimes_of(const std::filesystem::path& home) {
  const std::string marker = "XDG_DATA_HOME=" + (home / "data").string();
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "kavlo-local") continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(environ)), {});
    if (text.find(marker) != std::string::npos) ++count;
  }
  return count;
}

// kavlo's web processes, oldest first. The launcher view, created first, has the oldest.
std::vector<pid_t> web_processes(pid_t parent) {
  std::vector<std::pair<unsigned long long, pid_t>> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    const auto name_start = stat.find('(');
    const auto name_end = stat.rfind(')');
    if (name_start == std::string::npos || name_end == std::string::npos) continue;
    if (stat.compare(name_start + 1, 15, "WebKitWebProces") != 0) continue;
    std::istringstream fields(stat.substr(name_end + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    // After the name come the state, the parent and, as the 20th value, the start time.
    if (values.size() < 20 || std::stoi(values[1]) != parent) continue;
    found.emplace_back(std::stoull(values[19]), std::stoi(pid));
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> pids;
  for (const auto& [start, pid] : found) pids.push_back(pid);
  return pids;
}

// Creates Sans.ufo from the launcher page: the label of its editor view, empty when none came.
std::string create_sans(KavloProcess& kavlo, const std::filesystem::path& home) {
  if (!script_true(kavlo, "launcher", "document.readyState === 'complete' && !!window.kavlo")) {
    return {};
  }
  kavlo.request({{"op", "panel"}, {"answer", (home / "Sans.ufo").string()}});
  kavlo.eval("launcher", "document.getElementById('new-project').click(), true");
  if (!kavlo.wait_for([&] { return editor_view(kavlo).has_value(); }, std::chrono::seconds(60))) {
    return {};
  }
  return *editor_view(kavlo);
}

TEST(ProjectE2E, CreateEditAndCloseANewUfo) {
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  const auto ufo = home.path() / "Sans.ufo";
  const std::string editor = create_sans(kavlo, home.path());
  ASSERT_FALSE(editor.empty()) << kavlo.state().dump();
  // The title follows the editor view once the session is recorded.
  EXPECT_TRUE(kavlo.wait_for([&] {
    return (*kavlo.window("launcher"))["title"] == "Sans.ufo — kavlo";
  })) << kavlo.state().dump();
  EXPECT_TRUE(std::filesystem::exists(ufo / "metainfo.plist"));
  EXPECT_EQ(runtimes_of(home.path()), 1);
  EXPECT_TRUE(std::filesystem::exists(ufo / "glyphs" / "contents.plist"));

  ASSERT_TRUE(script_true(kavlo, editor, "location.href.startsWith('kavlo-editor://localhost')"));
  ASSERT_TRUE(script_true(kavlo, editor, "document.readyState === 'complete'"));
  Json glyphs = kavlo.eval(
      editor, "fetch('/api/glyphs').then(r => r.json()).then(j => JSON.stringify(j).length > 100)");
  EXPECT_EQ(glyphs["value"], true) << glyphs.dump();

  // Uploads: a POST body, a File through fetch and through XHR FormData arrive byte-exact.
  Json posted = kavlo.eval(
      editor,
      "fetch('/api/echo', {method: 'POST', headers: {'content-type': 'text/plain'}, body: 'héllo'})"
      ".then(r => r.json()).then(j => atob(j.base64))");
  EXPECT_EQ(posted["value"], "h\xC3\x83\xC2\xA9llo") << posted.dump();
  Json file =
      kavlo.eval(editor,
                 "fetch('/api/echo', {method: 'POST', body: new File([new Uint8Array([0, 1, 2, "
                 "255])], 'a.bin',"
                 " {type: 'application/octet-stream'})}).then(r => r.json()).then(j => j.size)");
  EXPECT_EQ(file["value"], 4) << file.dump();
  Json form = kavlo.eval(
      editor,
      "new Promise((resolve, reject) => { const f = new FormData();"
      " f.append('font', new File([new Uint8Array([7, 8, 9])], 'x.ttf')); f.append('n', '1');"
      " const x = new XMLHttpRequest(); x.open('POST', '/api/echo');"
      " x.onload = () => resolve(JSON.parse(x.responseText).parts.map(p => p.name + ':' + "
      "p.size).join());"
      " x.onerror = reject; x.send(f); })");
  EXPECT_EQ(form["value"], "font:3,n:1") << form.dump();

  // An export through the real save panel (answered by the driver) lands whole on disk.
  const auto exported = home.path() / "Sans export.zip";
  kavlo.request({{"op", "panel"}, {"answer", exported.string()}});
  Json saved = kavlo.eval(
      editor,
      "fetch('/api/export', {method: 'POST', headers: {'content-type': 'application/json'},"
      " body: JSON.stringify({format: 'zip'})}).then(r => r.json())"
      ".then(e => window.kavlo.invoke('save_export', {token: e.token, format: 'zip', name: 'Sans "
      "export'}))");
  EXPECT_EQ(saved, Json({{"value", nullptr}})) << saved.dump();
  ASSERT_TRUE(std::filesystem::exists(exported));
  std::ifstream zip(exported, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(zip)), {});
  EXPECT_EQ(bytes.substr(0, 2), "PK");
  EXPECT_NE(bytes.find("PK\x05\x06"), std::string::npos) << "the zip has its central directory";
  Json panels = kavlo.request({{"op", "panels"}})["panels"];
  EXPECT_EQ(panels.back()["title"], "Save exported font");
  EXPECT_EQ(panels.back()["name"], "Sans export.zip");

  // "Close Project" hands the window back to its launcher page and ends the runtime.
  kavlo.eval("launcher",
             "window.__closed = []; window.addEventListener('project-closed', e => "
             "window.__closed.push(e.detail)); true");
  kavlo.eval(editor, "window.kavlo.invoke('close_project', {next: null}).then(() => true)");
  ASSERT_TRUE(kavlo.wait_for([&] { return !editor_view(kavlo).has_value(); }))
      << kavlo.state().dump();
  ASSERT_TRUE(script_true(kavlo, "launcher",
                          "window.__closed.length === 1 && window.__closed[0] === null"));
  EXPECT_EQ((*kavlo.window("launcher"))["views"][0]["visible"], true);
  EXPECT_TRUE(script_true(
      kavlo, "launcher",
      "JSON.parse(localStorage.getItem('recentUfos'))[0] === " + Json(ufo.string()).dump()));
  EXPECT_TRUE(kavlo.wait_for([&] { return runtimes_of(home.path()) == 0; }));
}

// The editor page's developer log, where each command's answer or failure text is written.
bool logged(KavloProcess& kavlo, const std::string& editor, const std::string& text) {
  return script_true(
      kavlo, editor,
      "document.getElementById('log').textContent.includes(" + Json(text).dump() + ")");
}

void click(KavloProcess& kavlo, const std::string& view, const std::string& id) {
  kavlo.eval(view, "document.getElementById(" + Json(id).dump() + ").click(), true");
}

TEST(ProjectE2E, ImportAFontThenDraftFamilyAndDuplicate) {
  namespace fs = std::filesystem;
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(
      script_true(kavlo, "launcher", "document.readyState === 'complete' && !!window.kavlo"));

  // Import: the open panel picks the font, the save panel names the new UFO.
  const fs::path font = home.path() / "DejaVuSans.ttf";
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font);
  const fs::path ufo = home.path() / "Sans.ufo";
  kavlo.request({{"op", "panel"}, {"answer", font.string()}});
  kavlo.request({{"op", "panel"}, {"answer", ufo.string()}});
  click(kavlo, "launcher", "import-project");
  ASSERT_TRUE(
      kavlo.wait_for([&] { return editor_view(kavlo).has_value(); }, std::chrono::seconds(60)))
      << kavlo.state().dump();
  const std::string editor = *editor_view(kavlo);
  Json panels = kavlo.request({{"op", "panels"}})["panels"];
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[1]["title"], "Save imported UFO");
  EXPECT_EQ(panels[1]["name"], "DejaVuSans.ufo");
  // The editor page shows the font's own glyphs.
  ASSERT_TRUE(script_true(kavlo, editor, "document.body.dataset.ready === 'true'"));
  EXPECT_TRUE(script_true(kavlo, editor,
                          "Number(document.getElementById('glyph-count').textContent) > 1000 && "
                          "document.querySelectorAll('#overview .cell:not([hidden])').length > 0"));

  // Drafts are saved beside the UFO and refused inside it.
  const fs::path draft = home.path() / "Sans.kavlo-draft.json";
  kavlo.request({{"op", "panel"}, {"answer", draft.string()}});
  click(kavlo, editor, "save-draft");
  EXPECT_TRUE(kavlo.wait_for([&] { return fs::exists(draft); })) << kavlo.state().dump();
  kavlo.request({{"op", "panel"}, {"answer", (ufo / "inside.kavlo-draft.json").string()}});
  click(kavlo, editor, "save-draft");
  EXPECT_TRUE(
      logged(kavlo, editor, "save_project_draft failed: Save the draft outside the UFO folder."));
  EXPECT_FALSE(fs::exists(ufo / "inside.kavlo-draft.json"));

  // A family folder is chosen, written by the runtime and remembered: the new designspace leads
  // the launcher's recent list.
  const fs::path family = home.path() / "Sans Family";
  const fs::path document = family / "Sans Family.designspace";
  kavlo.request({{"op", "panel"}, {"answer", family.string()}});
  click(kavlo, editor, "choose-family");
  ASSERT_TRUE(logged(kavlo, editor, "choose_family_folder →"));
  click(kavlo, editor, "write-family");
  ASSERT_TRUE(logged(kavlo, editor, "api/family →"))
      << kavlo.eval(editor, "document.getElementById('log').textContent").dump();
  EXPECT_TRUE(fs::exists(document));
  click(kavlo, editor, "remember-family");
  EXPECT_TRUE(script_true(kavlo, "launcher",
                          "JSON.parse(localStorage.getItem('recentUfos') || '[]')[0] === " +
                              Json(document.string()).dump()));

  // The duplicate opens in a window of its own.
  const fs::path copy = home.path() / "Sans Copy";
  kavlo.request({{"op", "panel"}, {"answer", copy.string()}});
  click(kavlo, editor, "duplicate");
  EXPECT_TRUE(kavlo.wait_for(
      [&] {
        const Json state = kavlo.state();
        for (const auto& window : state["windows"]) {
          if (window["title"] == "Sans Copy.designspace — kavlo") return true;
        }
        return false;
      },
      std::chrono::seconds(60)))
      << kavlo.state().dump();
  EXPECT_TRUE(fs::exists(copy / "Sans Copy.designspace"));
}

TEST(ProjectE2E, ImportAVariableFontAsAFamily) {
  namespace fs = std::filesystem;
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(
      script_true(kavlo, "launcher", "document.readyState === 'complete' && !!window.kavlo"));

  const fs::path family = home.path() / "Inter Family";
  kavlo.request(
      {{"op", "panel"}, {"answer", "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"}});
  kavlo.request({{"op", "panel"}, {"answer", family.string()}});
  click(kavlo, "launcher", "import-project");
  ASSERT_TRUE(
      kavlo.wait_for([&] { return editor_view(kavlo).has_value(); }, std::chrono::seconds(60)))
      << kavlo.state().dump();
  Json panels = kavlo.request({{"op", "panels"}})["panels"];
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[1]["title"], "Import into a new family folder");
  EXPECT_EQ(panels[1]["name"], "Inter-roman.var");
  EXPECT_TRUE(kavlo.wait_for([&] {
    return (*kavlo.window("launcher"))["title"] == "Inter Family.designspace — kavlo";
  })) << kavlo.state().dump();
  // The editor page offers the family's sources.
  const std::string editor = *editor_view(kavlo);
  ASSERT_TRUE(script_true(kavlo, editor, "document.body.dataset.ready === 'true'"));
  EXPECT_TRUE(script_true(kavlo, editor, "document.getElementById('source').options.length === 3"));
  EXPECT_TRUE(fs::exists(family / "Inter Family.designspace"));
}

// The real open panel, with no answer queued: its "Select Folder" button picks a plain project
// folder, whose several designspace files then lead to the panel that asks which one to open.
TEST(ProjectE2E, TheRealOpenPanelChoosesAProjectFolder) {
  auto home = e2e::new_home();
  const auto family = home.path() / "Family";
  std::filesystem::create_directory(family);
  for (const char* name : {"Light.designspace", "Bold.designspace"}) {
    std::ofstream(family / name) << "<designspace format=\"5.0\"/>";
  }
  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(script_true(kavlo, "launcher", "document.readyState === 'complete' && !!window.kavlo"));
  kavlo.eval("launcher", "document.getElementById('open-project').click(), true");

  const std::string picker = window_titled(kavlo, "Open Project");
  ASSERT_FALSE(picker.empty()) << "no open panel";
  e2e::run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", picker});
  e2e::run_tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "ctrl+l"});
  e2e::run_tool({"/usr/bin/xdotool", "type", "--delay", "20", family.string()});
  e2e::run_tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+s"});

  const std::string which = window_titled(kavlo, "Choose the Designspace to open");
  ASSERT_FALSE(which.empty()) << kavlo.request({{"op", "panels"}}).dump();
  Json panels = kavlo.request({{"op", "panels"}})["panels"];
  ASSERT_EQ(panels.size(), 2u) << panels.dump();
  EXPECT_EQ(panels[1]["folder"], family.string());

  e2e::run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", which});
  e2e::run_tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "Escape"});
  EXPECT_TRUE(kavlo.wait_for([&] {
    auto gone = support::run_captured({"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
                                       "^Choose the Designspace to open$"});
    return gone && gone->status != 0;
  }));
  EXPECT_FALSE(editor_view(kavlo)) << "a cancelled choice opened a project";
}

// A second start in the same session with these arguments; true when it ended with status 0.
bool hand_over(KavloProcess& kavlo, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{KAVLO_E2E_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto second = support::spawn({.argv = argv,
                                .env_set = kavlo.environment(),
                                .in = support::Stdio::kNull,
                                .out = support::Stdio::kNull});
  if (!second) return false;
  std::optional<int> status;
  kavlo.wait_for([&] {
    auto ended = second->try_wait();
    if (ended && *ended) status = **ended;
    return status.has_value();
  });
  if (!status) second->kill_and_reap();
  return status == 0;
}

// "Open With kavlo": a project named on the command line opens in the first window; one handed
// over by a later start opens in a new window, since the current one shows a project; a path
// that is no project says so there as the open panel's choice would.
TEST(ProjectE2E, APathOnTheCommandLineOrHandedOverOpensThatProject) {
  for (const bool bus : {true, false}) {
    SCOPED_TRACE(bus ? "with a session bus" : "without a session bus");
    auto home = e2e::new_home();
    const auto sans = home.path() / "Sans.ufo";
    const auto serif = home.path() / "Serif.ufo";
    local_test::make_ufo(sans);
    local_test::make_ufo(serif);
    std::ofstream(home.path() / "notes.txt") << "not a font";
    KavloProcess kavlo({home.path(),
                        bus ? e2e::Environment{} : e2e::without_bus(home.path()),
                        {},
                        {sans.string()}});
    ASSERT_TRUE(
        kavlo.wait_for([&] { return editor_view(kavlo).has_value(); }, std::chrono::seconds(60)))
        << kavlo.state().dump();
    EXPECT_TRUE(script_true(
        kavlo, "launcher",
        "JSON.parse(localStorage.getItem('recentUfos'))[0] === " + Json(sans.string()).dump()));

    ASSERT_TRUE(hand_over(kavlo, {serif.string()}));
    ASSERT_TRUE(kavlo.wait_for([&] { return editor_view(kavlo, "launcher-1").has_value(); },
                               std::chrono::seconds(60)))
        << kavlo.state().dump();
    EXPECT_TRUE(editor_view(kavlo).has_value()) << "the first project was lost";

    ASSERT_TRUE(hand_over(kavlo, {(home.path() / "notes.txt").string()}));
    EXPECT_TRUE(script_true(kavlo, "launcher-2",
                            "document.getElementById('status').textContent === "
                            "'Choose a UFO, a Designspace, or its project folder.'",
                            std::chrono::seconds(60)))
        << kavlo.state().dump();
  }
}

TEST(ProjectE2E, AnEditorWhosePageCrashesGivesTheWindowBackToItsLauncher) {
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {}});
  const std::string editor = create_sans(kavlo, home.path());
  ASSERT_FALSE(editor.empty()) << kavlo.state().dump();
  ASSERT_TRUE(script_true(kavlo, editor, "document.readyState === 'complete'"));
  ASSERT_EQ(runtimes_of(home.path()), 1);

  // Every page process but the launcher's dies at once: the editor's among them. (WebKit's
  // page process did not end on a SIGSEGV sent from outside here, so the test sends SIGKILL.)
  const std::vector<pid_t> pages = web_processes(kavlo.pid());
  ASSERT_GE(pages.size(), 2u);
  for (std::size_t i = 1; i < pages.size(); ++i) ASSERT_EQ(::kill(pages[i], SIGKILL), 0);
  ASSERT_TRUE(
      kavlo.wait_for([&] { return !editor_view(kavlo).has_value(); }, std::chrono::seconds(30)))
      << kavlo.state().dump();
  EXPECT_TRUE(script_true(kavlo, "launcher",
                          "document.getElementById('status').textContent === 'The editor stopped "
                          "unexpectedly. Your last saved work is on disk.'"));
  EXPECT_TRUE(kavlo.wait_for([&] { return runtimes_of(home.path()) == 0; }));
}

}  // namespace
}  // namespace kavlo

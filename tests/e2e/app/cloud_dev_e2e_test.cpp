// A cloud project end to end with the programs a user runs: kavlo-e2e signs in through the real
// kavlo-local, which opens a scripted browser on kavlo-cloud-dev's sign-in page, then lists,
// opens, edits, follows and exports a project of that service in the shipped editor page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cloud_dev_service.hpp"
#include "kavlo_process.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using e2e::has_view;
using e2e::Json;
using e2e::KavloProcess;
using e2e::menu_enabled;
using e2e::page_ready;

// A copy of kavlo-e2e beside a copy of the runtime folder of the build (kavlo-local and its
// _internal data, the editor page among them) whose site is the test's service. The runtime is
// copied, not linked: it finds its _internal folder beside its own resolved path.
class DevBundle {
 public:
  explicit DevBundle(const std::string& site) {
    fs::copy_file(KAVLO_E2E_BINARY, m_dir.path() / "kavlo-e2e");
    const fs::path built = fs::path(KAVLO_LOCAL_PATH).parent_path();
    const fs::path runtime = m_dir.path() / "share" / "kavlo" / "local-runtime" / "kavlo-local";
    fs::create_directories(runtime);
    fs::copy_file(KAVLO_LOCAL_PATH, runtime / "kavlo-local");
    fs::copy(built / "_internal", runtime / "_internal", fs::copy_options::recursive);
    fs::remove(runtime / "_internal" / "desktop-site");
    std::ofstream(runtime / "_internal" / "desktop-site") << site << "\n";
  }
  fs::path binary() const { return m_dir.path() / "kavlo-e2e"; }

 private:
  support::TempDir m_dir = *support::TempDir::create("cloud-e2e-bundle-");
};

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

Json json_of(const support::Result<support::HttpResponse>& answer) {
  if (!answer || answer->status != 200) return Json();
  return Json::parse(answer->body, nullptr, false);
}

// The cloud page's policy forbids eval, so it is driven through function bodies.
Json page_value(KavloProcess& kavlo, const std::string& view, const std::string& body) {
  return kavlo.call(view, body).value("value", Json());
}

bool page_true(KavloProcess& kavlo, const std::string& view, const std::string& body) {
  return kavlo.wait_for([&] { return page_value(kavlo, view, body) == Json(true); },
                        std::chrono::seconds(60));
}

// What the page logged, to show when a step fails.
std::string page_log(KavloProcess& kavlo, const std::string& view) {
  return kavlo.call(view, "return document.getElementById('log').textContent;").dump();
}

TEST(CloudDevE2E, SignInListOpenEditFollowExportAndClose) {
  auto data = support::TempDir::create("cloud-e2e-data-");
  ASSERT_TRUE(data) << data.error();
  support::testing::CloudDevService service;
  ASSERT_TRUE(service.start(data->path()));
  const auto password = service.initial_password();
  ASSERT_TRUE(password) << service.error_output();
  // The same user as another client, to look at what the page stored and to change things.
  auto elsewhere = service.access_token_for("designer", *password);
  ASSERT_TRUE(elsewhere) << elsewhere.error();

  DevBundle bundle(service.address());
  auto home = e2e::new_home();
  const fs::path browser_log = home.path() / "browser.log";
  KavloProcess kavlo({home.path(),
                      {{"BROWSER", KAVLO_TEST_BROWSER_PATH},
                       {"KAVLO_TEST_BROWSER_USER", "designer"},
                       {"KAVLO_TEST_BROWSER_PASSWORD", *password},
                       {"KAVLO_TEST_BROWSER_LOG", browser_log.string()}},
                      bundle.binary()});

  // Listing signs in through the browser and shows the user's projects as the service has them.
  ASSERT_TRUE(page_ready(kavlo));
  kavlo.eval("launcher", "document.getElementById('open-cloud').click(), true");
  ASSERT_TRUE(kavlo.wait_for(
      [&] {
        return kavlo.eval("launcher", "document.querySelectorAll('#cloud-list button').length")
                   .value("value", Json(0)) == Json(3);
      },
      std::chrono::seconds(90)))
      << kavlo.eval("launcher", "document.getElementById('cloud-status').textContent") << "\n"
      << read_text(browser_log) << service.error_output();
  EXPECT_NE(read_text(browser_log).find("callback 200"), std::string::npos)
      << read_text(browser_log);
  // The account that answered the browser's sign-in is named beside "Sign out".
  EXPECT_TRUE(kavlo.wait_for(
      [&] {
        return kavlo.eval("launcher", "document.getElementById('cloud-account').hidden")
                       .value("value", Json(true)) == Json(false) &&
               kavlo.eval("launcher", "document.getElementById('cloud-account-name').textContent")
                       .value("value", Json()) == Json("Signed in as designer.");
      },
      std::chrono::seconds(30)))
      << kavlo.eval("launcher", "document.getElementById('cloud-account').outerHTML");
  const Json buttons = kavlo.eval(
      "launcher",
      "[...document.querySelectorAll('#cloud-list button')].map(b => b.dataset.uid + ':' + "
      "b.textContent)")["value"];
  std::string uid;
  const Json projects = json_of(service.call("GET", "/desktop/client/fonts", *elsewhere));
  ASSERT_EQ(projects["projects"].size(), 3u) << projects.dump();
  for (const auto& project : projects["projects"]) {
    const std::string start =
        project["uid"].get<std::string>() + ":" + project["name"].get<std::string>();
    bool shown = false;
    for (const auto& button : buttons) shown |= button.get<std::string>().rfind(start, 0) == 0;
    EXPECT_TRUE(shown) << start << " in " << buttons.dump();
    if (project["name"] == "Specimen Sans") uid = project["uid"];
  }
  ASSERT_FALSE(uid.empty());

  // Opening it shows the shipped editor page in a cloud view: its glyphs, and the cable live.
  kavlo.eval("launcher", "document.querySelector('#cloud-list button[data-uid=\"" + uid +
                             "\"]').click(), true");
  const std::string view = "cloud-" + uid;
  ASSERT_TRUE(
      kavlo.wait_for([&] { return has_view(kavlo, "launcher", view); }, std::chrono::seconds(60)))
      << kavlo.state().dump();
  const Json project = json_of(service.call("GET", "/fonts/" + uid, *elsewhere));
  ASSERT_FALSE(project["glyphs"].empty());
  const std::string glyph_count = std::to_string(project["glyphs"].size());
  EXPECT_TRUE(page_true(kavlo, view,
                        "return document.getElementById('glyph-count').textContent === '" +
                            glyph_count + "' && document.body.dataset.live === 'true';"))
      << page_log(kavlo, view);

  // The shell wrote the service's cable address into it.
  EXPECT_EQ(page_value(kavlo, view,
                       "return document.querySelector('meta[name=\"desktop-cable-url\"]')"
                       ".content;"),
            "ws://" + service.address().substr(std::string("http://").size()) + "cable");
  // Its policy refuses string evaluation (which is why it is driven through function bodies).
  EXPECT_NE(kavlo.eval(view, "1").value("rejected", "").find("unsafe-eval"), std::string::npos);

  // Its stored image came through the shell's image call and decodes from its blob URL (in the
  // developer panel).
  ASSERT_FALSE(project["images"].empty()) << project.dump();
  EXPECT_TRUE(page_true(kavlo, view,
                        "const image = document.querySelector('#image-list img');"
                        "return !!image && image.src.startsWith('blob:') && image.complete && "
                        "image.naturalWidth > 0;"))
      << page_log(kavlo, view);

  // A glyph edited in the page is what the service then has.
  const std::string name = project["glyphs"][0]["name"];
  const std::string glyph_path = "/fonts/" + uid + "/glyphs/" + name;
  const std::string cell = "document.querySelector('#overview .cell[data-name=\"" + name + "\"]')";
  ASSERT_TRUE(page_true(kavlo, view, "return !!" + cell + ";"));
  ASSERT_EQ(page_value(kavlo, view,
                       cell + ".dispatchEvent(new MouseEvent('dblclick', {bubbles: true})); return true;"),
            Json(true));
  const std::string width = "document.querySelector('#properties [name=\"width\"]')";
  ASSERT_TRUE(page_true(kavlo, view,
                        "return document.getElementById('glyph-title').textContent === '" + name +
                            "' && !" + width + ".disabled;"));
  ASSERT_EQ(page_value(kavlo, view, "const input = " + width + R"(;
    input.value = '777';
    input.dispatchEvent(new Event('change', {bubbles: true}));
    return true;)"),
            Json(true));
  EXPECT_TRUE(page_true(kavlo, view,
                        "return document.querySelector('#save-status .text').textContent === "
                        "'Saved';"))
      << page_log(kavlo, view);
  Json stored = json_of(service.call("GET", glyph_path, *elsewhere));
  EXPECT_EQ(stored["width"], 777) << stored.dump();

  // A change made elsewhere by the same user comes through the cable into the open glyph.
  stored["width"] = 555;
  const std::string revision = stored["revision"].dump();
  stored.erase("revision");
  auto put = service.call("PUT", glyph_path, *elsewhere, stored.dump(),
                          {{"Content-Type", "application/json"}, {"If-Match", revision}});
  ASSERT_TRUE(put && put->status == 200) << (put ? put->body : put.error());
  EXPECT_TRUE(page_true(kavlo, view, "return " + width + ".value === '555';"))
      << page_log(kavlo, view);

  // "Export Font…" asks the service for a font and saves it where the save panel says.
  ASSERT_EQ(page_value(kavlo, view,
                       "document.getElementById('export-format').value = 'otf'; return true;"),
            Json(true));
  ASSERT_TRUE(menu_enabled(kavlo, "editor:Export Font…"));
  const fs::path exported = home.path() / "Exported.otf";
  kavlo.request({{"op", "panel"}, {"answer", exported.string()}});
  kavlo.request({{"op", "menu"}, {"id", "editor:Export Font…"}});
  // The page asks for the format, the developer panel's choice already selected.
  ASSERT_TRUE(page_true(kavlo, view, R"(
    const dialog = document.getElementById('ask');
    if (!dialog.open) return false;
    dialog.querySelector('button[value="ok"]').click();
    return true;)"));
  EXPECT_TRUE(page_true(kavlo, view,
                        "return [...document.querySelectorAll('#log li')].some(li => "
                        "li.textContent.includes('save_cloud_export → true'));"))
      << page_log(kavlo, view);
  ASSERT_TRUE(fs::exists(exported));
  const Json panels = kavlo.request({{"op", "panels"}})["panels"];
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels.back()["kind"], "save") << panels.dump();
  EXPECT_TRUE(panels.back()["name"].get<std::string>().ends_with(".otf")) << panels.dump();
  auto checked = support::run_captured({"/usr/bin/ots-sanitize", exported.string()});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->status, 0) << checked->out << checked->err;

  // Nothing the page did failed on the way.
  EXPECT_EQ(page_value(kavlo, view,
                       "return [...document.querySelectorAll('#log li.error')]"
                       ".map(li => li.textContent);"),
            Json::array())
      << page_log(kavlo, view);

  // "Close Project" hands the window back to its launcher page.
  ASSERT_TRUE(menu_enabled(kavlo, "editor:Close Project"));
  kavlo.request({{"op", "menu"}, {"id", "editor:Close Project"}});
  // The cloud view goes first, then the launcher view is shown again.
  EXPECT_TRUE(kavlo.wait_for(
      [&] {
        return !has_view(kavlo, "launcher", view) &&
               (*kavlo.window("launcher"))["views"][0]["visible"] == true;
      },
      std::chrono::seconds(60)))
      << kavlo.state().dump();
}

}  // namespace
}  // namespace kavlo

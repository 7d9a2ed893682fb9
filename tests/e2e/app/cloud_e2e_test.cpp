// A cloud project end to end in the real app: the launcher lists the projects of a loopback
// cloud service, opens one in a cloud view whose page talks to the service through
// kavlo-cloud:// and over its own websocket, saves an export, and closes again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cloud_service.hpp"
#include "kavlo_process.hpp"
#include "support/url.hpp"
#include "token_runtime.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using e2e::has_view;
using e2e::Json;
using e2e::KavloProcess;
using e2e::menu_enabled;
using e2e::script_true;

const std::string kToken = hex_token('e');

// A 1 × 1 PNG, for an image the page must be able to decode.
const std::string kPixel(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae"
    "B`\x82",
    70);

// The editor page of this test. The cloud policy allows no string evaluation, so instead of
// being inspected the page reports what it sees to the cloud, through the scheme like any of
// its calls: its cable, its stored image, its save. Menu choices close it or save an export.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><meta name="desktop-cable-url" content="">
<script src="/cloud.js"></script></head>
<body><img id="stored" src="/rails/active_storage/blobs/redirect/S1/photo.png"></body></html>
)";
constexpr const char* kScript = R"(
const report = what => fetch('/designer/report?' + what, {method: 'POST'});
const cable = document.querySelector('meta[name="desktop-cable-url"]').content;
new WebSocket(cable).onopen = () => report('cable=' + encodeURIComponent(cable));
window.addEventListener('load', () => {
  report('image=' + document.getElementById('stored').naturalWidth);
  fetch('/designer/save', {method: 'POST', headers: {'Content-Type': 'application/json',
    'X-Kavlo-Drafts': 'on', 'X-Other': 'no'}, body: '{"g":1}'})
    .then(r => r.json()).then(j => report('saved=' + j.saved));
});
window.kavlo.invoke('update_menu', {enabled: ['Close Project', 'Export Font…'], checked: []});
window.addEventListener('desktop-menu', e => {
  if (e.detail === 'Close Project') window.kavlo.invoke('close_project', {next: null});
  if (e.detail === 'Export Font…') {
    window.kavlo.invoke('save_cloud_export', {ticket: 'T-1', format: 'otf', name: 'Cloud'})
      .then(v => report('exported=' + v), e => report('failed=' + encodeURIComponent(e)));
  }
});
)";

std::string script_value(KavloProcess& kavlo, const std::string& view, const std::string& script) {
  return kavlo.eval(view, script).dump();
}

// A copy of kavlo-e2e beside a resource folder holding only what a cloud project needs: the
// site address and the editor's files.
class CloudBundle {
 public:
  explicit CloudBundle(const std::string& site) {
    fs::copy_file(KAVLO_E2E_BINARY, binary());
    const fs::path internal =
        m_dir.path() / "share" / "kavlo" / "local-runtime" / "kavlo-local" / "_internal";
    fs::create_directories(internal / "editor-assets");
    std::ofstream(internal / "desktop-site") << site << "\n";
    std::ofstream(internal / "editor-assets" / "index.html") << kPage;
    std::ofstream(internal / "editor-assets" / "cloud.js") << kScript;
  }
  fs::path binary() const { return m_dir.path() / "kavlo-e2e"; }

 private:
  support::TempDir m_dir = *support::TempDir::create("kavlo-e2e-bundle-");
};

TEST(CloudE2E, ListOpenUseSaveAndCloseACloudProject) {
  CloudService service;
  service.expect_token(kToken);
  service.on("/desktop/client/image", {200, {"Content-Type: image/png"}, kPixel});
  service.on("/designer/save", {200, {"Content-Type: application/json"}, R"({"saved":true})"});
  service.on("/designer/report", {200, {"Content-Type: application/json"}, "{}"});
  TokenRuntime runtime;
  runtime.prints("login", kToken + "\n");
  CloudBundle bundle(service.url());
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {{"KAVLO_LOCAL_RUNTIME", runtime.path()}}, bundle.binary()});

  // The launcher lists both projects with their roles.
  ASSERT_TRUE(
      script_true(kavlo, "launcher", "document.readyState === 'complete' && !!window.kavlo"));
  kavlo.eval("launcher", "document.getElementById('open-cloud').click(), true");
  ASSERT_TRUE(script_true(kavlo, "launcher",
                          "document.querySelectorAll('#cloud-list button').length === 2"))
      << script_value(kavlo, "launcher", "document.getElementById('cloud-status').textContent");
  EXPECT_EQ(kavlo.eval("launcher",
                       "[...document.querySelectorAll('#cloud-list button')]"
                       ".map(b => b.dataset.uid + ':' + b.textContent).join()")["value"],
            "p-one:OneOwner,p_two:TwoView only");

  // Opening one shows its page in a cloud view with the cable filled in and connected.
  kavlo.eval("launcher", "document.querySelector('#cloud-list button').click(), true");
  ASSERT_TRUE(kavlo.wait_for([&] { return has_view(kavlo, "launcher", "cloud-p-one"); }))
      << kavlo.state().dump();
  const std::string view = "cloud-p-one";
  auto view_url = [&]() -> std::string {
    const auto window = kavlo.window("launcher");
    if (!window) return "";
    for (const auto& each : (*window)["views"]) {
      if (each["label"] == view) return each["url"];
    }
    return "";
  };
  EXPECT_TRUE(kavlo.wait_for([&] { return view_url() == "kavlo-cloud://localhost/edit/p-one"; }))
      << kavlo.state().dump();
  auto reported = [&](const std::string& what) {
    return kavlo.wait_for([&] {
      for (const auto& request : service.requests()) {
        if (request.target == "/designer/report?" + what) return true;
      }
      return false;
    });
  };

  // The page found the cable address written in and connected to it; its stored image came
  // through the cloud's image endpoint and decoded.
  const std::string cable =
      "ws://127.0.0.1:" + service.url().substr(service.url().rfind(':') + 1) + "/cable";
  EXPECT_TRUE(reported("cable=" + support::percent_encode_component(cable)));
  EXPECT_EQ(service.cable_connections(), 1);
  EXPECT_TRUE(reported("image=1"));

  // Its call reached the cloud with its allowed headers, the token and accept only.
  ASSERT_TRUE(reported("saved=true"));
  std::optional<CloudService::Request> post;
  for (const auto& request : service.requests()) {
    if (request.target == "/designer/save") post = request;
  }
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, "{\"g\":1}");
  EXPECT_EQ(post->header_names(),
            (std::vector<std::string>{"host", "authorization", "accept", "content-type",
                                      "x-kavlo-drafts", "content-length"}));
  EXPECT_EQ(post->header("authorization"), "Bearer kavlo_cloud_" + kToken);

  // The editor menu is the page's: "Export Font…" saves the cloud's export where the save
  // panel says.
  ASSERT_TRUE(menu_enabled(kavlo, "editor:Export Font…"));
  const fs::path exported = home.path() / "Cloud.otf";
  kavlo.request({{"op", "panel"}, {"answer", exported.string()}});
  kavlo.request({{"op", "menu"}, {"id", "editor:Export Font…"}});
  EXPECT_TRUE(reported("exported=true"));
  std::ifstream file(exported, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "wOF2 exported font");

  // A second launcher asking for the same project brings the cloud view forward.
  kavlo.eval("launcher", "window.kavlo.invoke('new_project_window', {}).then(() => true)");
  ASSERT_TRUE(kavlo.wait_for([&] { return kavlo.window("launcher-1").has_value(); }));
  ASSERT_TRUE(
      script_true(kavlo, "launcher-1", "document.readyState === 'complete' && !!window.kavlo"));
  ASSERT_TRUE(kavlo.wait_for([&] { return (*kavlo.window("launcher-1"))["focused"] == true; }));
  Json again =
      kavlo.eval("launcher-1", "window.kavlo.invoke('open_cloud_project', {uid: 'p-one'})");
  EXPECT_EQ(again, Json({{"value", nullptr}})) << again.dump();
  EXPECT_TRUE(kavlo.wait_for([&] { return (*kavlo.window("launcher"))["focused"] == true; }))
      << kavlo.state().dump();
  EXPECT_FALSE(has_view(kavlo, "launcher-1", "cloud-p-one"));

  // "Close Project" from the menu hands the window back to its launcher page.
  ASSERT_TRUE(menu_enabled(kavlo, "editor:Close Project"));
  kavlo.request({{"op", "menu"}, {"id", "editor:Close Project"}});
  // The cloud view goes first, then the launcher view is shown again.
  ASSERT_TRUE(kavlo.wait_for([&] {
    return !has_view(kavlo, "launcher", view) &&
           (*kavlo.window("launcher"))["views"][0]["visible"] == true;
  })) << kavlo.state().dump();

  // Nothing the shell or its pages kept in the home holds the token.
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream kept(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(bytes.find(kToken), std::string::npos) << entry.path();
  }
}

TEST(CloudE2E, TheLauncherSaysWhenThereIsNothingToListOrTheCloudFails) {
  CloudService service;
  service.expect_token(kToken);
  service.on("/desktop/client/fonts",
             {200, {"Content-Type: application/json"}, R"({"projects":[]})"});
  TokenRuntime runtime;
  runtime.prints("login", kToken);
  CloudBundle bundle(service.url());
  auto home = e2e::new_home();
  KavloProcess kavlo({home.path(), {{"KAVLO_LOCAL_RUNTIME", runtime.path()}}, bundle.binary()});
  ASSERT_TRUE(
      script_true(kavlo, "launcher", "document.readyState === 'complete' && !!window.kavlo"));
  const std::string status = "document.getElementById('cloud-status').textContent";
  const std::string list = "document.getElementById('open-cloud').disabled === false && " + status;

  kavlo.eval("launcher", "document.getElementById('open-cloud').click(), true");
  EXPECT_TRUE(script_true(kavlo, "launcher", list + " === 'No cloud projects yet.'"))
      << script_value(kavlo, "launcher", status);

  service.on("/desktop/client/fonts", {503, {"Content-Type: application/json"}, "{}"});
  kavlo.eval("launcher", "document.getElementById('open-cloud').click(), true");
  EXPECT_TRUE(script_true(kavlo, "launcher",
                          list + " === 'Could not load cloud projects (503 Service Unavailable). "
                                 "Try again.'"))
      << script_value(kavlo, "launcher", status);

  runtime.fails("login", 1, "The browser sign-in was cancelled.\n");
  kavlo.eval("launcher", "document.getElementById('open-cloud').click(), true");
  EXPECT_TRUE(script_true(kavlo, "launcher", list + " === 'The browser sign-in was cancelled.'"))
      << script_value(kavlo, "launcher", status);
  EXPECT_EQ(runtime.runs().size(), 3u);
}

}  // namespace
}  // namespace kavlo

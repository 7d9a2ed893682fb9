// The real kavlo, installed as a bundle in a temporary Applications folder, finds a release on a
// loopback update server, installs it and starts again from the new bundle.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "archive_builder.hpp"
#include "kavlo_process.hpp"
#include "minisign_tool.hpp"
#include "project_version.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "tree_snapshot.hpp"
#include "update_server.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using e2e::editor_view;
using e2e::Json;
using e2e::KavloProcess;
using e2e::page_ready;

const std::string kCertificates = KAVLO_TEST_CERTIFICATES;
// The manifest, the archive's name, the signature's comment and the marker file all use this one
// value, so they agree on the release.
const std::string kNewer = newer_version();

Json status_text(KavloProcess& kavlo) {
  return kavlo.eval("launcher", "document.getElementById('update-status').textContent")["value"];
}

// stat follows links, so for /proc/<pid>/exe this is the file the process is running, even if its
// path now holds another. A failed stat gives 0.
ino_t inode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(UpdateE2E, ChecksInstallsAndRestartsFromTheNewBundle) {
  auto home = e2e::new_home();
  const fs::path applications = home.path() / "Applications";
  const fs::path bundle = applications / "kavlo.app";
  fs::create_directories(bundle / "bin");
  // The program runs from a copy, so the update replaces the copy and leaves the build's own
  // binary alone.
  fs::copy_file(KAVLO_E2E_BINARY, bundle / "bin/kavlo");

  MinisignKey key;
  UpdateServer server(kCertificates);
  const std::string program = support::read_file(KAVLO_E2E_BINARY).value();
  // The new release holds the same program bytes as the installed one, so the marker file is what
  // tells the two bundles apart. The mode 0755 keeps the unpacked program executable.
  const std::string archive =
      tar_gz({folder("kavlo.app"), file("kavlo.app/bin/kavlo", program, 0755),
              file("kavlo.app/share/kavlo/release-" + kNewer, "marker")});
  server.answer("/kavlo-" + kNewer + "-linux-x86_64.tar.gz", {200, archive});
  // The manifest is built after the archive because its signature covers the exact bytes that are
  // served.
  Json manifest = {
      {"version", kNewer},
      {"notes", "Faster previews."},
      {"pub_date", "2026-12-14T15:52:17Z"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.url("/kavlo-" + kNewer + "-linux-x86_64.tar.gz")},
          {"signature", base64(key.sign(archive, "timestamp:1\tversion:" + kNewer))}}}}}};
  server.answer("/latest.json", {200, manifest.dump()});

  // The test bundle carries no runtime; the build's serves the project opened below.
  const fs::path runtime = fs::path(KAVLO_E2E_BINARY).parent_path() /
                           "share/kavlo/local-runtime/kavlo-local/kavlo-local";
  // The endpoint, key and certificate settings belong together: the driver's main puts them into
  // the configuration, so the release is fetched from this server and checked against the key made
  // above.
  KavloProcess kavlo({home.path(),
                      {{"KAVLO_TEST_UPDATE_ENDPOINT", server.url("/latest.json")},
                       {"KAVLO_TEST_UPDATE_PUBKEY", key.public_key_base64()},
                       {"KAVLO_TEST_CA_BUNDLE", kCertificates + "/test-ca.pem"},
                       {"KAVLO_LOCAL_RUNTIME", runtime.string()}},
                      bundle / "bin/kavlo"});
  ASSERT_TRUE(page_ready(kavlo));
  const pid_t pid = kavlo.pid();

  kavlo.eval("launcher", "document.getElementById('check-updates').click()");
  ASSERT_TRUE(kavlo.wait_for([&] {
    return status_text(kavlo) == "Version " + kNewer + " is available. Faster previews.";
  })) << status_text(kavlo);

  // With a project open in the window, the install is refused and nothing changes.
  const auto before = support::testing::snapshot(applications);
  kavlo.request({{"op", "panel"}, {"answer", (home.path() / "Sans.ufo").string()}});
  kavlo.eval("launcher", "document.getElementById('new-project').click(), true");
  ASSERT_TRUE(
      kavlo.wait_for([&] { return editor_view(kavlo).has_value(); }, std::chrono::seconds(60)))
      << kavlo.state().dump();
  const std::string editor = *editor_view(kavlo);
  // Calls the command directly, so the refusal is seen to come from the program and not from the
  // state of a button.
  Json refused =
      kavlo.eval("launcher", "window.kavlo.invoke('install_update', {version: '" + kNewer + "'})");
  EXPECT_EQ(refused["rejected"], "Close the project to install the update.") << refused.dump();
  EXPECT_EQ(support::testing::snapshot(applications), before);
  // close_project can be invoked once the editor page has loaded and has its API. A reply without
  // a value counts as not ready, and the wait goes on.
  ASSERT_TRUE(kavlo.wait_for([&] {
    return kavlo.eval(editor, "document.readyState === 'complete' && !!window.kavlo")
               .value("value", Json(false)) == Json(true);
  }));
  kavlo.eval(editor, "window.kavlo.invoke('close_project', {next: null}).then(() => true)");
  // The install is refused while a project is open, so the editor must be gone before the button
  // is clicked.
  ASSERT_TRUE(kavlo.wait_for([&] { return !editor_view(kavlo).has_value(); }));

  kavlo.eval("launcher", "document.getElementById('install-update').click()");
  // The restart ends the control connection, so the test has to connect again before it can ask
  // anything.
  ASSERT_TRUE(kavlo.reconnect(std::chrono::seconds(60))) << status_text(kavlo);
  ASSERT_TRUE(page_ready(kavlo));

  // The same process now runs the program of the new bundle, which holds the new release.
  EXPECT_EQ(kavlo.pid(), pid);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), bundle / "bin/kavlo");
  // The path is the same before and after the update, so the link alone says little. Equal inodes
  // show that the running program is the file now in the bundle, not the one it replaced.
  EXPECT_EQ(inode("/proc/" + std::to_string(pid) + "/exe"), inode(bundle / "bin/kavlo"));
  EXPECT_TRUE(fs::exists(bundle / "share/kavlo" / ("release-" + kNewer)));
  // No unpacked archive or earlier bundle may stay behind next to the new one.
  EXPECT_EQ(support::testing::names_in(applications), std::vector<std::string>{"kavlo.app"});
}

// The titles of the program's visible windows, as the window system lists them.
std::vector<std::string> window_titles(pid_t pid) {
  // The pattern "." needs at least one character, so windows without a title are left out.
  auto listed = support::run_captured(
      {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."});
  std::vector<std::string> titles;
  // A failed search gives an empty list, which a caller that polls takes as not there yet.
  if (!listed) return titles;
  std::size_t start = 0;
  while (start < listed->out.size()) {
    std::size_t end = listed->out.find('\n', start);
    // The last id may lack a newline; the end of the text then closes it, and the loop stops after
    // it.
    if (end == std::string::npos) end = listed->out.size();
    auto name = support::run_captured(
        {"/usr/bin/xdotool", "getwindowname", listed->out.substr(start, end - start)});
    // Cuts the newline that xdotool prints after the title: "kavlo.app\n" becomes "kavlo.app". A
    // window whose name cannot be read is skipped.
    if (name && !name->out.empty()) titles.push_back(name->out.substr(0, name->out.size() - 1));
    start = end + 1;
  }
  // Sorted so that callers can compare with a fixed list, whatever the stacking order of the
  // windows.
  std::sort(titles.begin(), titles.end());
  return titles;
}

TEST(UpdateE2E, AnEarlierBundleNameIsReplacedBeforeAnyWindow) {
  auto home = e2e::new_home();
  const fs::path applications = home.path() / "Applications";
  fs::create_directories(applications / "Kavlo Local Prototype.app/bin");
  fs::copy_file(KAVLO_E2E_BINARY, applications / "Kavlo Local Prototype.app/bin/kavlo");

  KavloProcess kavlo({home.path(), {}, applications / "Kavlo Local Prototype.app/bin/kavlo"});
  ASSERT_TRUE(page_ready(kavlo));
  // The program was started under the earlier name, so this link shows that it now runs from the
  // renamed bundle.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(kavlo.pid()) + "/exe"),
            applications / "kavlo.app/bin/kavlo");
  EXPECT_EQ(support::testing::names_in(applications), std::vector<std::string>{"kavlo.app"});
  // Nothing to tell: the launcher is the only window.
  EXPECT_EQ(window_titles(kavlo.pid()), std::vector<std::string>{"kavlo.app"});
}

TEST(UpdateE2E, ATakenNameIsToldOnceAndNothingMoves) {
  auto home = e2e::new_home();
  const fs::path applications = home.path() / "Applications";
  const fs::path old_exe = applications / "Kavlo Local Prototype.app/bin/kavlo";
  fs::create_directories(old_exe.parent_path());
  // An empty folder is enough to take the name that the earlier bundle would move to.
  fs::create_directories(applications / "kavlo.app");
  fs::copy_file(KAVLO_E2E_BINARY, old_exe);

  KavloProcess kavlo({home.path(), {}, old_exe});
  ASSERT_TRUE(page_ready(kavlo));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(kavlo.pid()) + "/exe"), old_exe);
  EXPECT_EQ(support::testing::names_in(applications),
            (std::vector<std::string>{"Kavlo Local Prototype.app", "kavlo.app"}));
  // The notice comes in a dialog titled with the product name, beside the launcher.
  EXPECT_TRUE(kavlo.wait_for([&] {
    return window_titles(kavlo.pid()) == std::vector<std::string>{"kavlo", "kavlo.app"};
  })) << testing::PrintToString(window_titles(kavlo.pid()));
}

}  // namespace
}  // namespace kavlo

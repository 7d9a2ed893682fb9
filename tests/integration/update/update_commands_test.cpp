/*
 * Runs the launcher's update commands against a local HTTPS server and an old bundle in a
 * temporary Applications folder. A test publishes a signed release, calls check_updates, which
 * records an offer in app.update, and then install_update, which is refused without that offer.
 * Outcomes are read from the command's answer, the requests the server received and the files on
 * disk. The installing flag in the same state links installs to project opening: it stays set
 * after a successful install, is clear after a refused one, and blocks both commands while set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "archive_builder.hpp"
#include "installed_bundle.hpp"
#include "minisign_tool.hpp"
#include "project_version.hpp"
#include "silent_server.hpp"
#include "support/files.hpp"
#include "tree_snapshot.hpp"
#include "update/bundle_updater.hpp"
#include "update_server.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using support::testing::eventually;

const std::string kCertificates = KAVLO_TEST_CERTIFICATES;
// The release each test offers: newer than the program.
const std::string kNewer = newer_version();

// The marker is both a file's name and its content, so a test can tell from the installed bundle
// which release it came from.
std::string release_archive(const std::string& marker) {
  return tar_gz({folder("kavlo.app"), file("kavlo.app/bin/kavlo", "new program", 0755),
                 file("kavlo.app/share/kavlo/" + marker, marker)});
}

// The launcher of an app installed as a bundle in a temporary Applications folder, with an
// update server that offers what each test publishes, signed by the configured key.
class UpdateCommands : public AppTest {
 protected:
  // The keys are shared by the whole suite. They must exist before the first fixture object is
  // built, because its constructor reads the public key.
  static void SetUpTestSuite() {
    key = new MinisignKey;
    other_key = new MinisignKey;
  }
  static void TearDownTestSuite() {
    delete key;
    delete other_key;
  }

  // Later tests change the endpoint, the key and the updater factory after this has run, and the
  // commands they call next use the new values.
  UpdateCommands() {
    config.updater.endpoint = server.url("/latest.json");
    config.updater.pubkey = key->public_key_base64();
    config.extra_ca_bundle = kCertificates + "/test-ca.pem";
    make_clients();
    // Points the updater at the temporary bundle, so an install replaces that one and not the
    // place the test program runs from.
    app.updaters = [this](const platform::UpdaterOptions& options) {
      return update::make_bundle_updater(options, bundle());
    };
  }

  // The bundle and window are made here and not in the constructor because the ASSERT macros
  // return from the function, which a constructor does not allow.
  void SetUp() override {
    ASSERT_TRUE(install_old_bundle(bundle()));
    ASSERT_TRUE(shell.create_window(config.launcher_window));
  }

  fs::path applications() const { return dir.path() / "Applications"; }
  fs::path bundle() const { return applications() / "kavlo.app"; }

  // The signature travels as the base64 form of the whole signature file. Each inner list is a
  // pair that starts with a string, which is what makes the JSON library build objects from them
  // and not arrays.
  static Json manifest(const std::string& version, const std::string& signature_file,
                       const std::string& url) {
    return {
        {"version", version},
        {"notes", "Notes of " + version},
        {"pub_date", "2026-12-14T15:52:17Z"},
        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64(signature_file)}}}}}};
  }

  // Serves `archive` as the release `version`, with the signature the configured key makes
  // for it unless another is given.
  void publish(const std::string& version, const std::string& archive,
               std::optional<std::string> signature_file = std::nullopt) {
    // The trusted comment names the version, and an install compares it with the offered one, so a
    // valid signature for another release is refused.
    if (!signature_file) signature_file = key->sign(archive, "timestamp:1\tversion:" + version);
    server.answer("/release.tar.gz", {200, archive});
    server.answer("/latest.json",
                  {200, manifest(version, *signature_file, server.url("/release.tar.gz")).dump()});
  }

  // The view label is the caller's identity: the commands accept or refuse a call by it.
  support::Result<Json> call(const std::string& view, const std::string& command,
                             Json args = Json::object()) {
    return shell.invoke(view, command, std::move(args));
  }

  // The guard is a temporary, so the state is unlocked again before the next command needs it.
  bool installing() { return (*app.update.lock())->installing; }

  static inline MinisignKey* key = nullptr;
  static inline MinisignKey* other_key = nullptr;
  UpdateServer server{kCertificates};
  support::TempDir dir = *support::TempDir::create("kavlo-update-it-");
};

TEST_F(UpdateCommands, OffersANewerReleaseAndInstallsIt) {
  publish(kNewer, release_archive("new-marker"));
  auto offer = call("launcher", "check_updates");
  ASSERT_TRUE(offer) << offer.error();
  // An offer is an array of two: the version, then the notes.
  EXPECT_EQ(*offer, Json::array({kNewer, "Notes of " + kNewer}));

  auto installed = call("launcher", "install_update", {{"version", kNewer}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, Json(nullptr));
  // The new program is there and the old marker is gone, so the bundle was replaced as a whole and
  // not merged. The listing after that shows that no working folder or backup stays beside it.
  EXPECT_EQ(support::read_file(bundle() / "bin/kavlo").value(), "new program");
  EXPECT_TRUE(fs::exists(bundle() / "share/kavlo/new-marker"));
  EXPECT_FALSE(fs::exists(bundle() / "share/kavlo/old-marker"));
  EXPECT_EQ(support::testing::names_in(applications()), std::vector<std::string>{"kavlo.app"});
  // Installing stays set until the program has started again.
  EXPECT_TRUE(installing());
  // The restart request may come after the command has answered, so it is waited for.
  EXPECT_TRUE(eventually([&] { return app.restart_requested.load(); }));

  // One request for the manifest and one for the archive: the install relies on the recorded offer
  // and does not fetch the manifest again.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1],
            (std::pair<std::string, std::string>{"/release.tar.gz", "application/octet-stream"}));
}

TEST_F(UpdateCommands, CheckAnswersFollowTheServer) {
  publish(kNewer, release_archive("m"));
  ASSERT_TRUE(call("launcher", "check_updates"));

  // A failing check leaves the offer in place.
  server.answer("/latest.json", {500, "broken"});
  auto failed = call("launcher", "check_updates");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Could not check for updates: The update server answered with status 500");
  EXPECT_TRUE((*app.update.lock())->offered);

  // Only checks run in this test, so no archive is downloaded and what the signature covers does
  // not matter.
  const std::string signature = key->sign("x", "version:" + kProjectVersion);
  // The same version, a pre-release of it, which ranks below it, and an older one: none is newer,
  // so the answer is null.
  for (const std::string& version : {kProjectVersion, kProjectVersion + "-rc.1", older_version()}) {
    server.answer("/latest.json", {200, manifest(version, signature, server.url("/r")).dump()});
    auto same = call("launcher", "check_updates");
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, Json(nullptr)) << version;
  }
  // Unlike a failed check, a check that finds nothing newer withdraws the earlier offer.
  EXPECT_FALSE((*app.update.lock())->offered);

  // A fresh offer is needed first, or the empty 204 answer would have nothing to clear.
  publish(kNewer, release_archive("m"));
  ASSERT_TRUE(call("launcher", "check_updates"));
  server.answer("/latest.json", {204, ""});
  auto none = call("launcher", "check_updates");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, Json(nullptr));
  EXPECT_FALSE((*app.update.lock())->offered);

  Json no_linux = manifest(kNewer, signature, server.url("/r"));
  no_linux["platforms"].erase("linux-x86_64");
  no_linux["platforms"]["darwin-x86_64"] = {{"url", server.url("/r")}, {"signature", "x"}};
  Json http = manifest(kNewer, signature, "http://127.0.0.1:1/r");
  // Each body breaks one rule. The last is 1048577 spaces, one byte over the limit of 1 << 20, and
  // it is reported as too large, not as invalid JSON.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {no_linux.dump(), "The update manifest has no release for linux-x86_64"},
      {http.dump(), "The update manifest \"url\" for linux-x86_64 must use https"},
      {"{\"version\": 1}", "The update manifest \"version\" is not a string"},
      {std::string((1 << 20) + 1, ' '), "The answer is larger than 1048576 bytes"},
  };
  for (const auto& [body, error] : faults) {
    server.answer("/latest.json", {200, body});
    auto refused = call("launcher", "check_updates");
    ASSERT_FALSE(refused) << body;
    EXPECT_EQ(refused.error(), "Could not check for updates: " + error);
  }
}

TEST_F(UpdateCommands, SpeaksOnlyHttpsToTheConfiguredServer) {
  // The transfer library refuses the scheme before it connects, so nothing has to listen on this
  // port.
  config.updater.endpoint = "http://127.0.0.1:1/latest.json";
  auto plain = call("launcher", "check_updates");
  ASSERT_FALSE(plain);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the library's message open.
  EXPECT_EQ(plain.error().rfind("Could not check for updates: Protocol \"http\" not supported", 0),
            0u)
      << plain.error();

  // Redirects are followed to https addresses only.
  publish(kNewer, release_archive("m"));
  config.updater.endpoint = server.url("/moved");
  server.answer("/moved", {302, "", server.url("/latest.json")});
  auto moved = call("launcher", "check_updates");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, Json::array({kNewer, "Notes of " + kNewer}));
  // The first hop is still https; only the redirect target is not, so the rule has to hold for
  // every hop.
  server.answer("/moved", {302, "", "http://127.0.0.1:1/latest.json"});
  auto downgraded = call("launcher", "check_updates");
  ASSERT_FALSE(downgraded);
  EXPECT_NE(downgraded.error().find("\"http\" not supported"), std::string::npos)
      << downgraded.error();

  // The endpoint still redirects to plain http, yet the error is about the key, so the key is
  // examined before a failed request could be reported. This message also lacks the "Could not
  // check for updates" prefix.
  config.updater.pubkey = "bm90IGEga2V5";
  auto unusable = call("launcher", "check_updates");
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().rfind("The update key is not usable: ", 0), 0u) << unusable.error();
}

TEST_F(UpdateCommands, AHungServerIsLeftWhenTheProgramEnds) {
  support::testing::SilentServer hung;
  config.updater.endpoint = "https" + hung.url().substr(4) + "latest.json";
  // The check blocks on a server that does not answer, so it needs a thread of its own while this
  // one ends the sessions.
  auto check = std::async(std::launch::async, [&] { return call("launcher", "check_updates"); });
  // Without this wait the sessions could end before the check has connected, and the test would
  // not cover a transfer under way.
  ASSERT_TRUE(eventually([&] { return hung.connections() == 1; }));
  app.sessions.end_all();  // as the program's exit does
  auto checked = check.get();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Could not check for updates: Callback aborted");
}

TEST_F(UpdateCommands, OnlyLauncherViewsMayCall) {
  publish(kNewer, release_archive("m"));
  platform::WindowSpec second = config.launcher_window;
  // A label made of "launcher-" and a number counts as a launcher too.
  second.label = "launcher-12";
  ASSERT_TRUE(shell.create_window(second));
  ASSERT_TRUE(call("launcher-12", "check_updates"));
  // Beside other kinds of view, these are near misses: no number, a letter in place of the number,
  // and a capital. An offer exists by now, so the install is refused for its caller and not for
  // want of an offer.
  for (const char* view : {"editor-1", "cloud-abc", "launcher-", "launcher-x", "Launcher"}) {
    auto check = call(view, "check_updates");
    ASSERT_FALSE(check) << view;
    EXPECT_EQ(check.error(), "Launcher window required");
    auto install = call(view, "install_update", {{"version", kNewer}});
    ASSERT_FALSE(install) << view;
    EXPECT_EQ(install.error(), "Launcher window required");
  }
  EXPECT_FALSE(installing());
}

TEST_F(UpdateCommands, InstallNeedsTheOfferAndNoOpenProject) {
  const auto before = support::testing::snapshot(applications());
  auto unoffered = call("launcher", "install_update", {{"version", kNewer}});
  ASSERT_FALSE(unoffered);
  EXPECT_EQ(unoffered.error(), "Check for updates again.");

  publish(kNewer, release_archive("m"));
  ASSERT_TRUE(call("launcher", "check_updates"));
  // Build metadata does not change the rank of a version, yet this is refused: the requested
  // version must be the offered one, not merely equal in rank.
  auto other = call("launcher", "install_update", {{"version", kNewer + "+build"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Check for updates again.");

  // An open project view is enough to block the install, even with no local session registered.
  ASSERT_TRUE(shell.add_view("launcher", project_view("cloud-abc")));
  auto cloud = call("launcher", "install_update", {{"version", kNewer}});
  ASSERT_FALSE(cloud);
  EXPECT_EQ(cloud.error(), "Close the project to install the update.");
  ASSERT_TRUE(shell.close_view("cloud-abc"));

  // With its input on an open pipe, cat waits for data and stays alive, so the session has a
  // running child.
  auto cat = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
  ASSERT_TRUE(cat) << cat.error();
  register_session(
      "launcher-1",
      core::LocalSession{"editor-1", "/p.ufo", url_of("http://127.0.0.1:1/"), std::nullopt,
                         std::move(*cat), *support::TempDir::create("kavlo-u-")});
  auto local = call("launcher", "install_update", {{"version", kNewer}});
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error(), "Close the project to install the update.");
  {
    // The inner scope gives up the hold on the sessions before the following commands run.
    auto sessions = app.sessions.hold();
    auto session = sessions->take("launcher-1");
    core::stop_runtime(session->child);
  }

  EXPECT_FALSE(installing());
  EXPECT_EQ(support::testing::snapshot(applications()), before);
  EXPECT_EQ(server.requests().size(), 1u);  // the check; nothing was downloaded

  // While an install runs, a second one and every project open are refused.
  (*app.update.lock())->installing = true;
  auto second = call("launcher", "install_update", {{"version", kNewer}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "An update is already installing.");
  // The path names no existing project, but the flag is what decides the answer.
  auto open = call("launcher", "open_project", {{"project", (dir.path() / "New.ufo").string()}});
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), "An update is installing. Open the project after restart.");
}

// A download may outlast the time-out only while it keeps a useful rate; one that trickles is
// ended once it has stayed below that rate for the time-out, lowered here from its 30 s.
TEST_F(UpdateCommands, ADownloadThatDripsIsEnded) {
  publish(kNewer, release_archive("new-marker"));
  // Only the archive's answer is replaced; the manifest from publish stays valid, so the check
  // still makes an offer.
  server.answer("/release.tar.gz", {.status = 200, .body = {}, .drip = true});
  ASSERT_TRUE(call("launcher", "check_updates"));
  // The factory is swapped after the check, so the short time-out applies to the install alone.
  app.updaters = [this](const platform::UpdaterOptions& options) {
    platform::UpdaterOptions hurried = options;
    hurried.timeout = std::chrono::seconds(2);
    return update::make_bundle_updater(hurried, bundle());
  };
  const auto before = support::testing::snapshot(applications());
  auto refused = call("launcher", "install_update", {{"version", kNewer}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Could not install the update: Operation too slow", 0), 0u)
      << refused.error();
  EXPECT_FALSE(installing());
  EXPECT_EQ(support::testing::snapshot(applications()), before);
}

TEST_F(UpdateCommands, RefusedReleasesChangeNothing) {
  const std::string archive = release_archive("new-marker");
  const std::string version_comment = "timestamp:1\tversion:" + kNewer;
  std::string changed = archive;
  // Flipping one bit in the middle keeps the size the same, which leaves the signature to reveal
  // the change.
  changed[changed.size() / 2] ^= 1;
  std::string altered_comment = key->sign(archive, version_comment);
  // The replacement has the same length, 11 characters, and leaves the version alone, so neither
  // the layout nor the version check gives the change away.
  altered_comment.replace(altered_comment.find("timestamp:1"), 11, "timestamp:2");
  // This archive is signed with the configured key for the right version below, so it passes the
  // signature checks and is refused for its entry path.
  const std::string hostile = tar_gz({folder("kavlo.app"), file("kavlo.app/bin/kavlo", "x", 0755),
                                      file("kavlo.app/../escaped", "x")});

  struct Case {
    const char* what;
    std::string served;  // the archive on the server
    std::string signature_file;
    int status;
    std::string error;
  };
  // Each case spoils one thing and keeps the rest valid, so the expected error belongs to that
  // step.
  const std::vector<Case> cases = {
      {"one byte changed", changed, key->sign(archive, version_comment), 200,
       "The signature does not match the file"},
      {"another key", archive, other_key->sign(archive, version_comment), 200,
       "The signature was made with another key"},
      {"altered trusted comment", archive, altered_comment, 200,
       "The signature's trusted comment was changed after signing"},
      {"another version", archive, key->sign(archive, "version:" + kProjectVersion), 200,
       "The signature was made for version " + kProjectVersion + ", not " + kNewer},
      {"download fails", archive, key->sign(archive, version_comment), 404,
       "Download request failed with status: 404"},
      {"escaping entry", hostile, key->sign(hostile, version_comment), 200,
       "The archive entry \"kavlo.app/../escaped\" leaves its folder"},
  };
  const auto before = support::testing::snapshot(applications());
  for (const auto& c : cases) {
    publish(kNewer, archive, c.signature_file);
    // Must follow publish, which has just set a good answer for the same path. In the first case
    // the signature therefore belongs to the original archive while the changed one is served.
    server.answer("/release.tar.gz", {c.status, c.served});
    ASSERT_TRUE(call("launcher", "check_updates")) << c.what;
    auto refused = call("launcher", "install_update", {{"version", kNewer}});
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().rfind("Could not install the update: " + c.error, 0), 0u)
        << c.what << ": " << refused.error();
    EXPECT_FALSE(installing()) << c.what;
    EXPECT_EQ(support::testing::snapshot(applications()), before) << c.what;
    // The snapshot covers only Applications, so the folder above it is checked separately.
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
  }
  // Each refusal left the flag clear, so the good release still installs.
  publish(kNewer, archive);
  ASSERT_TRUE(call("launcher", "check_updates"));
  auto installed = call("launcher", "install_update", {{"version", kNewer}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(fs::exists(bundle() / "share/kavlo/new-marker"));
}

}  // namespace
}  // namespace kavlo

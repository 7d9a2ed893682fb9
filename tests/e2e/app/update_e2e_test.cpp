// The real kavlo, installed as a bundle in a temporary Applications folder, finds a release on a
// loopback update server, installs it and starts again from the new bundle.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "archive_builder.hpp"
#include "kavlo_process.hpp"
#include "minisign_tool.hpp"
#include "support/files.hpp"
#include "tree_snapshot.hpp"
#include "update_server.hpp"

namespace {

namespace fs = std::filesystem;
using kavlo_e2e::Json;
using kavlo_e2e::KavloProcess;

const std::string kCertificates = KAVLO_TEST_CERTIFICATES;

bool page_ready(KavloProcess& kavlo) {
  return kavlo.wait_for([&] {
    Json answer = kavlo.eval("launcher", "document.readyState === 'complete' && !!window.kavlo");
    return answer.value("value", Json(false)) == Json(true);
  });
}

Json status_text(KavloProcess& kavlo) {
  return kavlo.eval("launcher", "document.getElementById('update-status').textContent")["value"];
}

ino_t inode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(UpdateE2E, ChecksInstallsAndRestartsFromTheNewBundle) {
  auto home = kavlo_e2e::new_home();
  const fs::path applications = home.path() / "Applications";
  const fs::path bundle = applications / "kavlo.app";
  fs::create_directories(bundle / "bin");
  fs::copy_file(KAVLO_E2E_BINARY, bundle / "bin/kavlo");

  kavlo_test::MinisignKey key;
  kavlo_test::UpdateServer server(kCertificates);
  const std::string program = support::read_file(KAVLO_E2E_BINARY).value();
  const std::string archive = kavlo_test::tar_gz(
      {kavlo_test::folder("kavlo.app"), kavlo_test::file("kavlo.app/bin/kavlo", program, 0755),
       kavlo_test::file("kavlo.app/share/kavlo/release-0.2.0", "marker")});
  server.answer("/kavlo-0.2.0-linux-x86_64.tar.gz", {200, archive});
  Json manifest = {
      {"version", "0.2.0"},
      {"notes", "Faster previews."},
      {"pub_date", "2026-12-14T15:52:17Z"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.url("/kavlo-0.2.0-linux-x86_64.tar.gz")},
          {"signature", kavlo_test::base64(key.sign(archive, "timestamp:1\tversion:0.2.0"))}}}}}};
  server.answer("/latest.json", {200, manifest.dump()});

  KavloProcess kavlo({home.path(),
                      {{"KAVLO_TEST_UPDATE_ENDPOINT", server.url("/latest.json")},
                       {"KAVLO_TEST_UPDATE_PUBKEY", key.public_key_base64()},
                       {"KAVLO_TEST_CA_BUNDLE", kCertificates + "/test-ca.pem"}},
                      bundle / "bin/kavlo"});
  ASSERT_TRUE(page_ready(kavlo));
  const pid_t pid = kavlo.pid();

  kavlo.eval("launcher", "document.getElementById('check-updates').click()");
  ASSERT_TRUE(kavlo.wait_for([&] {
    return status_text(kavlo) == "Version 0.2.0 is available. Faster previews.";
  })) << status_text(kavlo);

  kavlo.eval("launcher", "document.getElementById('install-update').click()");
  ASSERT_TRUE(kavlo.reconnect(std::chrono::seconds(60))) << status_text(kavlo);
  ASSERT_TRUE(page_ready(kavlo));

  // The same process now runs the program of the new bundle, which holds the new release.
  EXPECT_EQ(kavlo.pid(), pid);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), bundle / "bin/kavlo");
  EXPECT_EQ(inode("/proc/" + std::to_string(pid) + "/exe"), inode(bundle / "bin/kavlo"));
  EXPECT_TRUE(fs::exists(bundle / "share/kavlo/release-0.2.0"));
  EXPECT_EQ(kavlo_test::names_in(applications), std::vector<std::string>{"kavlo.app"});
}

}  // namespace

/*
 * Tests that install_bundle puts a packed release in the place of an installed bundle, or fails
 * and leaves that bundle as it was. The fixture first installs an old bundle into a temporary
 * Applications folder; each of its tests then hands install_bundle the bytes of an archive and
 * examines the folder on disk. The archives come from tar_gz or from the real tar program. The
 * last test covers bundle_of, which finds the bundle from a program's path.
 */
#include "update/bundle_install.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive_builder.hpp"
#include "installed_bundle.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace kavlo::update {
namespace {

namespace fs = std::filesystem;

// An installed bundle in an Applications folder of its own.
class BundleInstall : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_old_bundle(bundle())); }
  fs::path applications() const { return dir.path() / "Applications"; }
  fs::path bundle() const { return applications() / "kavlo.app"; }

  // GoogleTest makes a new fixture object for each test, so installs never see each other's files.
  // Members are initialised before SetUp runs, so bundle() already has its folder there.
  support::TempDir dir = *support::TempDir::create("kavlo-install-");
};

TEST_F(BundleInstall, ReplacesTheBundleWhole) {
  // What an install cut short by a crash left behind goes with the next one.
  fs::create_directories(applications() / ".kavlo-update-Ab12Cd/kavlo.app/bin");
  // The archive's folder name is the packer's; the bundle keeps its own.
  auto installed = install_bundle(tar_gz({
                                      folder("kavlo-0.2.0.app"),
                                      file("kavlo-0.2.0.app/bin/kavlo", "new program", 0755),
                                      file("kavlo-0.2.0.app/share/kavlo/new-marker", "new"),
                                  }),
                                  bundle());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(support::read_file(bundle() / "bin/kavlo").value(), "new program");
  EXPECT_TRUE(fs::exists(bundle() / "share/kavlo/new-marker"));
  EXPECT_FALSE(fs::exists(bundle() / "share/kavlo/old-marker"));
  // The exact list shows two things at once: the stale .kavlo-update-Ab12Cd folder is gone, and
  // this install left no work folder of its own.
  EXPECT_EQ(support::testing::names_in(applications()), std::vector<std::string>{"kavlo.app"});
}

TEST_F(BundleInstall, InstallsWhatGnuTarPacksForARelease) {
  // Laid out and packed the way make bundle packs a release.
  const fs::path release = dir.path() / "release";
  fs::create_directories(release / "kavlo.app/bin");
  fs::create_directories(release / "kavlo.app/share/kavlo/local-runtime/kavlo-local/_internal");
  ASSERT_TRUE(support::write_file(release / "kavlo.app/bin/kavlo", "new program"));
  fs::permissions(release / "kavlo.app/bin/kavlo", fs::perms(0755));
  const std::string long_name(120, 'n');  // beyond ustar's 100 bytes: a pax header carries it
  ASSERT_TRUE(support::write_file(
      release / "kavlo.app/share/kavlo/local-runtime/kavlo-local/_internal" / long_name, "data"));
  const fs::path archive = dir.path() / "release.tar";
  // With -C the entry names start at kavlo.app instead of the full path. The -z flag compresses
  // although the file is named release.tar; install_bundle gets only the bytes, so the name plays
  // no part.
  auto packed = support::run_captured(
      {"/usr/bin/tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner", "--mtime=@0",
       "--format=pax", "--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime", "-C",
       release.string(), "-czf", archive.string(), "kavlo.app"});
  ASSERT_TRUE(packed) << packed.error();
  ASSERT_EQ(packed->status, 0) << packed->err;

  auto installed = install_bundle(support::read_file(archive).value(), bundle());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(support::read_file(bundle() / "bin/kavlo").value(), "new program");
  EXPECT_EQ(
      support::read_file(bundle() / "share/kavlo/local-runtime/kavlo-local/_internal" / long_name)
          .value(),
      "data");
}

TEST_F(BundleInstall, RefusalsLeaveTheBundleAsItWas) {
  // The snapshot is of the Applications folder, not just the bundle, so that leftovers beside the
  // bundle count as a change too.
  const auto before = support::testing::snapshot(applications());
  // The hostile archive holds a valid executable program first, so only its second entry, which
  // leaves kavlo.app with .. and comes back to the same path, gives a reason to refuse it.
  const std::vector<std::pair<const char*, std::string>> archives = {
      {"no program", tar_gz({folder("kavlo.app"), file("kavlo.app/share/x", "x")})},
      {"program not executable",
       tar_gz({folder("kavlo.app"), file("kavlo.app/bin/kavlo", "x", 0644)})},
      {"program is a folder", tar_gz({folder("kavlo.app"), folder("kavlo.app/bin/kavlo")})},
      {"hostile entry", tar_gz({folder("kavlo.app"), file("kavlo.app/bin/kavlo", "x", 0755),
                                file("kavlo.app/../kavlo.app/bin/kavlo", "evil", 0755)})},
      {"not an archive", "garbage"},
  };
  for (const auto& [what, archive] : archives) {
    EXPECT_FALSE(install_bundle(archive, bundle())) << what;
    EXPECT_EQ(support::testing::snapshot(applications()), before) << what;
  }
  EXPECT_FALSE(install_bundle(archives[0].second, applications() / "missing.app"));
  EXPECT_EQ(support::testing::snapshot(applications()), before);
}

TEST(BundleOf, OnlyAProgramInsideANamedBundle) {
  EXPECT_EQ(bundle_of("/home/u/Applications/kavlo.app/bin/kavlo").value(),
            "/home/u/Applications/kavlo.app");
  EXPECT_EQ(bundle_of("/x/Kavlo Local Prototype.app/bin/kavlo").value(),
            "/x/Kavlo Local Prototype.app");
  // None of these has the form NAME.app/bin/PROGRAM: /kavlo.app/kavlo lacks the bin folder, and in
  // /usr/bin/kavlo the folder above bin is usr, without the .app ending.
  for (const char* exe :
       {"/usr/bin/kavlo", "/work/build/kavlo", "/kavlo.app/kavlo", "/bin/kavlo"}) {
    EXPECT_FALSE(bundle_of(exe)) << exe;
  }
}

}  // namespace
}  // namespace kavlo::update

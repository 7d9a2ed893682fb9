/*
 * Tests unpack, which writes a gzipped tar into a folder and returns the path of the archive's
 * single top folder. Good archives are checked for content, links and file modes, hostile ones for
 * the right error and for leaving everything outside the folder alone. The fixture sets up the
 * target and a sibling folder named victim, which has to stay empty. Tests that unpack several
 * archives empty the target between them.
 */
#include "update/unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "archive_builder.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace kavlo::update {
namespace {

namespace fs = std::filesystem;

// A folder to unpack into, beside a folder that hostile archives aim at.
class Unpack : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(into());
    fs::create_directory(victim());
  }
  fs::path into() const { return dir.path() / "into"; }
  fs::path victim() const { return dir.path() / "victim"; }

  support::TempDir dir = *support::TempDir::create("kavlo-unpack-");
};

// Reads the mode of the path itself, without following a link. The mask drops the file type but
// keeps the set-user-id bit, so a test can see that it is gone. Should lstat fail, the zeroed
// struct gives 0, which matches none of the modes expected here.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST_F(Unpack, UnpacksTheTopFolderKeepingExecutableBits) {
  // The entries vary in form on purpose: a trailing slash, a leading "./", files whose folders
  // have no entry of their own, and a folder listed after its contents.
  auto top = unpack(kavlo::tar_gz({
                        folder("kavlo.app/"),
                        file("kavlo.app/bin/kavlo", "#!program", 0755),
                        file("./kavlo.app/share/kavlo/marker", "new", 0600),
                        file("kavlo.app/share/kavlo/tool", "x", 04711),
                        link("kavlo.app/share/kavlo/current", "marker"),
                        link("kavlo.app/lib/share", "../share/kavlo"),
                        folder("kavlo.app/share/kavlo"),
                    }),
                    into());
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(*top, into() / "kavlo.app");
  EXPECT_EQ(support::read_file(*top / "bin/kavlo").value(), "#!program");
  EXPECT_EQ(mode_of(*top / "bin/kavlo"), 0755u);
  // Modes are reduced to two: 0600 becomes 0644 for a plain file, and 04711 becomes 0755 for an
  // executable one.
  EXPECT_EQ(mode_of(*top / "share/kavlo/marker"), 0644u);
  EXPECT_EQ(mode_of(*top / "share/kavlo/tool"), 0755u);  // no set-user-id bit
  EXPECT_EQ(fs::read_symlink(*top / "share/kavlo/current"), "marker");
  // This read passes through both links: lib/share leads to share/kavlo, and current in there
  // leads to marker.
  EXPECT_EQ(support::read_file(*top / "lib/share/current").value(), "new");
}

TEST_F(Unpack, RefusesHostileArchives) {
  using Kind = ArchiveEntry::Kind;
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    const char* error;
  };
  // The border for links is the top folder, not the target: "../victim" in kavlo.app would lead to
  // into/victim, still inside the target, and is refused. "here/../victim" shows why the text
  // alone is not enough. It seems to stay in kavlo.app, but `here` points to kavlo.app itself, so
  // the .. after it goes one level higher.
  const std::vector<Case> cases = {
      {"absolute name",
       {folder("kavlo.app"), file("/tmp/kavlo-evil", "x")},
       "has an absolute name"},
      {"dot-dot", {folder("kavlo.app"), file("kavlo.app/../victim/x", "x")}, "leaves its folder"},
      {"leading dot-dot", {file("../victim/x", "x")}, "leaves its folder"},
      {"absolute link", {folder("kavlo.app"), link("kavlo.app/etc", "/etc")}, "links outside"},
      {"link up and out", {folder("kavlo.app"), link("kavlo.app/v", "../victim")}, "links outside"},
      {"link deep and out",
       {folder("kavlo.app"), link("kavlo.app/a/v", "../../victim")},
       "links outside"},
      {"link down then up",
       {folder("kavlo.app"), folder("kavlo.app/a"), link("kavlo.app/v", "a/../../victim")},
       "links outside"},
      {"link to the top's parent through a link",
       {folder("kavlo.app"), link("kavlo.app/here", "."), link("kavlo.app/v", "here/../victim")},
       "links outside"},
      {"empty link", {folder("kavlo.app"), link("kavlo.app/v", "")}, "links outside"},
      {"written through a link",
       {folder("kavlo.app"), folder("kavlo.app/sub"), link("kavlo.app/l", "sub"),
        file("kavlo.app/l/x", "x")},
       "would be written through a link"},
      {"hard link",
       {folder("kavlo.app"), {Kind::kHardLink, "kavlo.app/h", "/etc/passwd"}},
       "is a hard link"},
      {"pipe", {folder("kavlo.app"), {Kind::kFifo, "kavlo.app/p"}}, "is a device or special file"},
      {"device",
       {folder("kavlo.app"), {Kind::kDevice, "kavlo.app/null"}},
       "is a device or special file"},
      {"two top folders", {folder("a.app"), folder("b.app")}, "more than one top-level entry"},
      {"top-level file", {file("kavlo", "x")}, "top-level entry is not a folder"},
      {"top-level link", {link("kavlo.app", "../victim")}, "top-level entry is not a folder"},
      {"file twice",
       {folder("kavlo.app"), file("kavlo.app/x", "1"), file("kavlo.app/x", "2")},
       "appears twice"},
      {"file over folder",
       {folder("kavlo.app"), folder("kavlo.app/x"), file("kavlo.app/x", "2")},
       "appears twice"},
      {"empty", {}, "The archive is empty"},
  };
  for (const auto& c : cases) {
    // A refusal may come after some entries were written, and this test does not forbid that.
    // Starting empty keeps one case's remains from changing the next one's error.
    fs::remove_all(into());
    fs::create_directory(into());
    auto top = unpack(kavlo::tar_gz(c.entries), into());
    ASSERT_FALSE(top) << c.what;
    EXPECT_NE(top.error().find(c.error), std::string::npos) << c.what << ": " << top.error();
    EXPECT_TRUE(support::testing::names_in(victim()).empty()) << c.what;
    // The absolute name lies outside the temporary folder, so looking into victim would not reveal
    // it.
    EXPECT_FALSE(fs::exists("/tmp/kavlo-evil")) << c.what;
  }
}

TEST_F(Unpack, RefusesAnArchiveThatUnpacksToFarMoreThanItsSizeBeforeWritingAnything) {
  // Zeros compress a thousandfold; a release does not.
  const std::string archive = kavlo::tar_gz({folder("kavlo.app"), file("kavlo.app/small", "x"),
                                             file("kavlo.app/zeros", std::string(4 << 20, '\0'))});
  auto top = unpack(archive, into());
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error(), "The archive unpacks to more than it may");
  // The small file comes before the zeros, so it would be here if the size were only counted while
  // writing. The 4 MiB of zeros have to be noticed before the first entry is written.
  EXPECT_TRUE(support::testing::names_in(into()).empty());
}

TEST_F(Unpack, RefusesWhatIsNotAGzippedTar) {
  // The function is called by its qualified name because the variable being declared already hides
  // tar_gz here.
  const std::string tar_gz = kavlo::tar_gz({folder("kavlo.app"), file("kavlo.app/x", "x")});
  // The empty string is no gzip data at all, unlike the valid archive without entries that gets
  // "The archive is empty" above. The last one is a real archive cut off halfway.
  for (const std::string& bytes :
       {std::string("not an archive"), std::string(), tar_gz.substr(0, tar_gz.size() / 2)}) {
    fs::remove_all(into());
    fs::create_directory(into());
    EXPECT_FALSE(unpack(bytes, into()));
  }
}

}  // namespace
}  // namespace kavlo::update

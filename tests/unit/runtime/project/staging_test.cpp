/*
 * Drives project creation and staging against real folders in a temporary directory, checking that
 * a write either replaces the whole project or leaves it as it was. A staged write goes into a
 * hidden sibling folder named after the destination and the owning process, is read back, and only
 * then takes the destination's place. The tests therefore look at two things: the project's own
 * files and whatever names remain beside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files.hpp"
#include "model/font_model.hpp"
#include "project/project.hpp"
#include "project/ufo.hpp"
#include "support/files.hpp"
#include "support/owner_record.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;

// The destination token the shell hands over: the folder's modification time in nanoseconds.
std::string modification_token(const fs::path& folder) {
  struct stat info {};
  EXPECT_EQ(::stat(folder.c_str(), &info), 0);
  // The seconds are widened before the multiplication so that the product is computed in 64 bits.
  // For 5 s and 7 ns the token is "5000000007".
  return std::to_string(static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000ull +
                        static_cast<uint64_t>(info.st_mtim.tv_nsec));
}

// Gives each test its own empty folder. `home` is initialised from `dir`, so `dir` has to stay
// declared first.
class Staging : public testing::Test {
 protected:
  support::TempDir dir = *support::TempDir::create("kavlo-staging-");
  const fs::path home = dir.path();

  // Everything in `home` but the names given.
  std::vector<std::string> others(std::initializer_list<std::string> known) {
    // Looks one level deep and sees hidden names too, which is how a leftover staging folder shows
    // up. The order is whatever the directory iterator gives, so sort before comparing several
    // names.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home)) {
      std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
  }

  fs::path existing_ufo() {
    ufo::NewFont font;
    font.family_name = "Old";
    // The token "new" goes with a destination that does not exist yet; replacing a folder takes
    // its modification token instead.
    auto made = project::create(home / "Font.ufo", "new", ufo::new_font(font));
    EXPECT_TRUE(made) << made.error();
    return home / "Font.ufo";
  }
};

TEST_F(Staging, AResultThatCannotBeReadNeverReplacesTheProject) {
  fs::path target = existing_ufo();
  auto before = *support::read_file(target / "fontinfo.plist");
  auto placed = project::stage(target, files::Placement::kExchange, {}, [](const fs::path& staged) {
    // A UFO whose fontinfo cannot be read: the staged copy must fail its read-back.
    auto written = ufo::write(staged, ufo::new_font({}));
    // A failed first write is passed on as it is, so the error compared below can only match if
    // the broken fontinfo was really reached.
    if (!written) return written;
    return files::write(staged / "fontinfo.plist",
                        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>familyName"
                        "</key><integer>1</integer></dict></plist>");
  });
  ASSERT_FALSE(placed);
  // The message names the user's project, never the hidden staging folder.
  EXPECT_EQ(placed.error(), (target / "fontinfo.plist").string() + ": familyName is not a string");
  EXPECT_EQ(*support::read_file(target / "fontinfo.plist"), before);
  EXPECT_EQ(others({"Font.ufo"}), std::vector<std::string>{});
}

TEST_F(Staging, AnImportedLongGlyphNameStaysReadable) {
  font_model::Font font;
  font.family_name = "Long";
  std::string name = "a";
  // Each "é" is two bytes in UTF-8, so the name has 1 + 130 * 2 = 261 bytes, more than the 255 a
  // file name may usually have. The second glyph differs only in its last byte, so shortened file
  // names must still be kept apart.
  for (int i = 0; i < 130; ++i) name += "é";
  font.glyphs.push_back({name, {}, 500, {}, {}});
  font.glyphs.push_back({name + "x", {}, 500, {}, {}});
  fs::path target = existing_ufo();
  // The token is taken after the old project is on disk, since it has to describe the folder being
  // replaced.
  auto made = project::create(target, modification_token(target), font);
  ASSERT_TRUE(made) << made.error();
  auto read = ufo::read(target);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->glyphs.size(), 2u);
  EXPECT_EQ(read->glyphs[0].name, name);
}

TEST_F(Staging, FoldersOfEndedRunsGoBeforeTheNextWriteAndNothingElseDoes) {
  auto self = support::this_process();
  ASSERT_TRUE(self);
  // A process id can be reused, so an owner is the id together with its start time. A start time
  // one higher names a process that is not running.
  const support::Owner ended{self->pid, self->start_time + 1};
  const std::string dead = ".Font.ufo.kavlo-" + support::owner_text(ended, '-') + "-Ab12Cd";
  const std::string live = ".Font.ufo.kavlo-" + support::owner_text(*self, '-') + "-Ef34Gh";
  const std::string untagged = ".Font.ufo.kavlo-Ij56Kl";  // made before owners were recorded
  // Carries an ended owner like `dead`, but is a regular file, so it has to survive.
  const std::string file = ".Notes.kavlo-" + support::owner_text(ended, '-') + "-Mn78Op";
  for (const auto& folder : {dead, live, untagged})
    fs::create_directories(home / folder / "glyphs");
  ASSERT_TRUE(support::write_file(home / file, "a file of the user"));

  // Asking for a folder for another project in the same directory is enough to clear the leftover
  // of Font.ufo.
  auto staged = files::staging_folder_for(home / "Other.ufo");
  ASSERT_TRUE(staged) << staged.error();
  // The new folder records this process too.
  EXPECT_TRUE(staged->filename().string().starts_with(".Other.ufo.kavlo-" +
                                                      support::owner_text(*self, '-') + "-"));
  files::remove_quietly(*staged);

  auto left = others({});
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {live, untagged, file};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_F(Staging, ANameAtTheLengthLimitStillGetsAStagingFolder) {
  // The name has 240 + 2 + 4 = 246 bytes, which leaves too little room for the staging prefix and
  // owner text, so the name has to be cut to fit in 255.
  std::string name(240, 'n');
  name += "é.ufo";
  auto staged = files::staging_folder_for(home / name);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_LE(staged->filename().string().size(), 255u);
  files::remove_quietly(*staged);
}

}  // namespace
}  // namespace kavlo_local

// Placing a staged folder: what is flushed, in which order relative to the move, and what a
// failed flush leaves behind.

#include "files/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using files::Placement;

// Each copy of the UFO names itself in this file, so a test can tell which one sits where.
constexpr const char* kCopyFile = "copy";

// Answers "none" when the file cannot be opened, which is also how a missing target shows up. The
// tests can then compare the state before and after a placement as plain strings.
std::string copy_at(const fs::path& folder) {
  std::ifstream in(folder / kCopyFile);
  if (!in) return "none";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is written before the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// Records each flush with the copy the target held at that moment; fails those whose path is
// listed in `failures`.
class RecordingFlusher final : public files::Flusher {
 public:
  struct Flush {
    fs::path path;
    // Shows on which side of the move a flush happened: before it the target holds the old copy or
    // "none", after it "new".
    std::string target_copy;
  };
  // A path that must match exactly, and the errno value that its flush then reports.
  struct Failure {
    fs::path path;
    int error_number;
  };

  explicit RecordingFlusher(fs::path target) : m_target(std::move(target)) {}

  int flush(int fd, const fs::path& path) override {
    EXPECT_GE(fd, 0);
    // Recorded before the failures are looked up, so a failing flush is in the list as well, and
    // is its last entry if nothing is flushed afterwards.
    flushes.push_back({path, copy_at(m_target)});
    for (const auto& failure : failures) {
      if (failure.path == path) return failure.error_number;
    }
    // Zero means success; any other value is taken as an errno.
    return 0;
  }

  std::vector<Flush> flushes;
  std::vector<Failure> failures;

 private:
  fs::path m_target;
};

support::TempDir temporary_folder() {
  auto made = support::TempDir::create("kavlo-files-test-");
  if (!made) {
    ADD_FAILURE() << made.error();
    // ADD_FAILURE does not leave the function, and without a folder there is nothing to return, so
    // the run ends here.
    std::abort();
  }
  return std::move(*made);
}

// A temporary folder holding the target (an old copy for kExchange, nothing for kMustBeNew)
// and, beside it, a staged new copy with nested folders, an empty one and a link.
struct Scene {
  // The folder is created in the initializer list because the target and staging paths are built
  // from it.
  explicit Scene(Placement placement) : dir(temporary_folder()) {
    target = dir.path() / "Font.ufo";
    if (placement == Placement::kExchange) {
      fs::create_directory(target);
      write_file(target / kCopyFile, "old");
    }
    auto folder = files::staging_folder_for(target);
    EXPECT_TRUE(folder) << folder.error();
    staged = *folder;
    write_file(staged / kCopyFile, "new");
    write_file(staged / "metainfo.plist", "<plist/>");
    fs::create_directories(staged / "glyphs" / "accents");
    write_file(staged / "glyphs" / "a.glif", "<glyph/>");
    write_file(staged / "glyphs" / "accents" / "acute.glif", "<glyph/>");
    fs::create_directory(staged / "images");
    // The link points at a file that is staged too, so following it would flush metainfo.plist a
    // second time.
    fs::create_symlink("metainfo.plist", staged / "link.plist");
  }

  support::TempDir dir;
  fs::path target;
  fs::path staged;
};

const char* name_of(Placement placement) {
  return placement == Placement::kMustBeNew ? "MustBeNew" : "Exchange";
}

class PlaceTest : public testing::TestWithParam<Placement> {};

// The third argument names the two runs after their placement, where they would otherwise carry
// only a number.
INSTANTIATE_TEST_SUITE_P(Placements, PlaceTest,
                         testing::Values(Placement::kMustBeNew, Placement::kExchange),
                         [](const auto& info) { return name_of(info.param); });

TEST_P(PlaceTest, FlushesFilesThenFoldersInnermostFirstBeforeTheMoveAndTheParentAfter) {
  const Placement placement = GetParam();
  Scene scene(placement);
  const fs::path staged = scene.staged;
  // "none" for kMustBeNew and "old" for kExchange, so the checks below serve both placements.
  const std::string before = copy_at(scene.target);
  RecordingFlusher flusher(scene.target);

  auto placed = files::place(staged, scene.target, placement, flusher);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(copy_at(scene.target), "new");

  std::vector<fs::path> order;
  for (const auto& flush : flusher.flushes) order.push_back(flush.path);
  // The link is not followed, and nothing is flushed twice.
  ASSERT_EQ(order.size(), 9u);
  // The order among the files is left open, so the first four are sorted before they are compared.
  // The size check above has to stop the test first, or this range could run past the end.
  std::vector<fs::path> regular_files(order.begin(), order.begin() + 4);
  std::sort(regular_files.begin(), regular_files.end());
  EXPECT_EQ(regular_files, (std::vector<fs::path>{staged / kCopyFile, staged / "glyphs" / "a.glif",
                                                  staged / "glyphs" / "accents" / "acute.glif",
                                                  staged / "metainfo.plist"}));
  auto position = [&](const fs::path& path) {
    return std::find(order.begin(), order.end(), path) - order.begin();
  };
  // A folder must come after the folders inside it; nothing is required between siblings such as
  // images and glyphs.
  EXPECT_LT(position(staged / "glyphs" / "accents"), position(staged / "glyphs"));
  EXPECT_LT(position(staged / "images"), position(staged));
  EXPECT_LT(position(staged / "glyphs"), position(staged));
  // Index 7 is the last before the parent at 8, so the staged folder closes everything that
  // precedes the move.
  EXPECT_EQ(position(staged), 7);
  EXPECT_EQ(order.back(), scene.dir.path());

  // The loop leaves out the last flush, the parent's, which alone must see the new copy.
  for (std::size_t i = 0; i + 1 < flusher.flushes.size(); ++i) {
    EXPECT_EQ(flusher.flushes[i].target_copy, before)
        << flusher.flushes[i].path << " after the move";
  }
  EXPECT_EQ(flusher.flushes.back().target_copy, "new") << "the parent flushed before the move";
}

TEST_P(PlaceTest, FailedFlushNamesThePathAndLeavesTheTargetAsItWas) {
  const Placement placement = GetParam();
  struct Case {
    const char* what;
    // A function and not a path, because the paths exist only once the scene of that case has been
    // made.
    fs::path (*path)(const Scene&);
  };
  const Case cases[] = {
      {"a staged file",
       [](const Scene& s) { return s.staged / "glyphs" / "accents" / "acute.glif"; }},
      {"a staged folder", [](const Scene& s) { return s.staged / "glyphs"; }},
      {"the staged folder", [](const Scene& s) { return s.staged; }},
      {"the parent, after the move", [](const Scene& s) { return s.dir.path(); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // Each case starts from a fresh scene, so nothing left by the previous failure can affect it.
    Scene scene(placement);
    const std::string before = copy_at(scene.target);
    const fs::path failing = test.path(scene);
    RecordingFlusher flusher(scene.target);
    flusher.failures.push_back({failing, EIO});

    auto placed = files::place(scene.staged, scene.target, placement, flusher);
    ASSERT_FALSE(placed);
    // The message is the failing path followed by the system's text for EIO.
    EXPECT_EQ(placed.error(), failing.string() + ": Input/output error");
    // In the last case the move has already happened when the parent's flush fails, so this holds
    // only if the move is undone: the old copy returns, or the target is absent again.
    EXPECT_EQ(copy_at(scene.target), before);
    // The new copy stays staged, where the caller removes it.
    EXPECT_EQ(copy_at(scene.staged), "new");
    // This also covers the undone move, after which no further flush is made.
    EXPECT_EQ(flusher.flushes.back().path, failing) << "flushing went on after a failure";
  }
}

// Some file systems cannot flush a folder and say so with EINVAL; a file's EINVAL is a failure.
TEST_P(PlaceTest, FolderThatCannotBeFlushedDoesNotStopThePlacement) {
  const Placement placement = GetParam();
  {
    Scene scene(placement);
    RecordingFlusher flusher(scene.target);
    // These are all five folders that a placement flushes, the parent included, so the placement
    // succeeds with no folder flushed at all.
    for (const auto& folder : {scene.staged, scene.staged / "glyphs", scene.staged / "images",
                               scene.staged / "glyphs" / "accents", scene.dir.path()}) {
      flusher.failures.push_back({folder, EINVAL});
    }
    auto placed = files::place(scene.staged, scene.target, placement, flusher);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(copy_at(scene.target), "new");
  }
  {
    Scene scene(placement);
    const std::string before = copy_at(scene.target);
    RecordingFlusher flusher(scene.target);
    // The same error number on a regular file stops the placement before the move.
    flusher.failures.push_back({scene.staged / "metainfo.plist", EINVAL});
    auto placed = files::place(scene.staged, scene.target, placement, flusher);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), (scene.staged / "metainfo.plist").string() + ": Invalid argument");
    EXPECT_EQ(copy_at(scene.target), before);
  }
}

TEST_P(PlaceTest, SystemFlusherPlacesTheStagedCopy) {
  const Placement placement = GetParam();
  Scene scene(placement);
  // Called without a flusher, so the default one works on the real file system.
  auto placed = files::place(scene.staged, scene.target, placement);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(copy_at(scene.target), "new");
  // An exchange leaves the old copy at the staged path, while a move to a new name leaves nothing
  // there.
  EXPECT_EQ(copy_at(scene.staged), placement == Placement::kExchange ? "old" : "none");
  // The link arrives as a link and not as a copy of the file it points to.
  EXPECT_TRUE(fs::is_symlink(scene.target / "link.plist"));
}

}  // namespace

#include "support/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/owner_record.hpp"
#include "support/temp_dir.hpp"

namespace support {
namespace {

namespace fs = std::filesystem;

// stat follows links, so for a link this is the mode of the file behind it. The mask drops the
// file type and keeps the permission, setuid, setgid and sticky bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// lstat looks at the link itself, where stat would describe its target.
bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// How many names the folder holds: a temporary file left behind shows up here.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class ReplaceFileTest : public testing::Test {
 protected:
  // Has to stay above home, which is initialised from its path: members are initialised in the
  // order they are declared.
  TempDir dir = *TempDir::create("kavlo-atomic-");
  const fs::path home = dir.path();
};

TEST_F(ReplaceFileTest, KeepsTheModeOfTheFileItReplaces) {
  // 0444 matters most: an ordinary user can't open such a file for writing, yet replacing it has
  // to work.
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    const fs::path file = home / "draft.json";
    ASSERT_TRUE(write_file(file, "old"));
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(replace_file(home, file, "new"));
    EXPECT_EQ(read_file(file).value(), "new");
    EXPECT_EQ(mode_of(file), mode) << std::oct << mode;
    fs::remove(file);
  }
  // A new file gets the default permissions, as any file the program creates.
  const mode_t mask = ::umask(0022);
  ::umask(mask);
  ASSERT_TRUE(replace_file(home, home / "fresh.json", "x"));
  // The mask can only be read by setting it, hence the two calls above. With a mask of 0022 this
  // expects 0644.
  EXPECT_EQ(mode_of(home / "fresh.json"), 0666 & ~mask);
  EXPECT_EQ(entries(home), 1u);
}

TEST_F(ReplaceFileTest, GivesExactlyTheModeAskedFor) {
  // Whatever the umask lets through and whatever the replaced file allowed.
  const mode_t mask = ::umask(0);
  // With no umask, a default of 0666 would show here, so 0600 can only come from the argument.
  ASSERT_TRUE(replace_file(home, home / "new.json", "a", 0600));
  EXPECT_EQ(mode_of(home / "new.json"), 0600u);
  ::umask(mask);
  ASSERT_TRUE(write_file(home / "open.json", "old"));
  ASSERT_EQ(::chmod((home / "open.json").c_str(), 0644), 0);
  ASSERT_TRUE(replace_file(home, home / "open.json", "b", 0600));
  EXPECT_EQ(read_file(home / "open.json").value(), "b");
  EXPECT_EQ(mode_of(home / "open.json"), 0600u);
  EXPECT_EQ(entries(home), 2u);
}

TEST_F(ReplaceFileTest, WritesThroughALinkToTheFileItNames) {
  fs::create_directories(home / "real");
  fs::create_directories(home / "links");
  ASSERT_TRUE(write_file(home / "real" / "Sans.otf", "old"));
  ASSERT_EQ(::chmod((home / "real" / "Sans.otf").c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path link_target;  // as stored in the link
  };
  const Case cases[] = {
      {"absolute", home / "real" / "Sans.otf"},
      {"relative", "../real/Sans.otf"},
      {"chained", "absolute"},
  };
  for (const auto& c : cases) fs::create_symlink(c.link_target, home / "links" / c.name);

  for (const auto& c : cases) {
    const fs::path link = home / "links" / c.name;
    const std::string bytes = std::string("through ") + c.name;
    ASSERT_TRUE(replace_file(link.parent_path(), link, bytes)) << c.name;
    EXPECT_TRUE(is_link(link)) << c.name;
    // The stored target stays as it was written: the relative one stays relative and "chained"
    // still names the other link.
    EXPECT_EQ(fs::read_symlink(link), c.link_target) << c.name;
    EXPECT_EQ(read_file(home / "real" / "Sans.otf").value(), bytes) << c.name;
    EXPECT_EQ(mode_of(home / "real" / "Sans.otf"), 0600u) << c.name;
  }
  // No temporary file remains beside the font or beside the three links.
  EXPECT_EQ(entries(home / "real"), 1u);
  EXPECT_EQ(entries(home / "links"), 3u);
}

TEST_F(ReplaceFileTest, ALinkToNothingYetCreatesItsTarget) {
  fs::create_symlink("made.otf", home / "link.otf");
  ASSERT_TRUE(replace_file(home, home / "link.otf", "bytes"));
  EXPECT_TRUE(is_link(home / "link.otf"));
  EXPECT_EQ(read_file(home / "made.otf").value(), "bytes");
}

TEST_F(ReplaceFileTest, ALinkLoopIsAnErrorAndLeavesNothing) {
  // Each link names the other, so resolving the path has no end and the system reports ELOOP.
  fs::create_symlink("b", home / "a");
  fs::create_symlink("a", home / "b");
  auto written = replace_file(home, home / "a", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Too many levels of symbolic links");
  EXPECT_EQ(entries(home), 2u);
}

// A writer killed between creating its temporary file and renaming it leaves the file; the
// next write into that folder removes it, while a temporary file of a live writer, another
// program's file of the same look and a folder stay.
TEST_F(ReplaceFileTest, RemovesWhatKilledWritersLeftAndNothingElse) {
  auto self = this_process();
  ASSERT_TRUE(self);
  // The same process id with another start time: a process that has ended.
  const Owner ended{self->pid, self->start_time + 1};
  const fs::path left = home / (".kavlo-tmp-" + owner_text(ended, '-') + "-a1B2c3");
  const fs::path live = home / (".kavlo-tmp-" + owner_text(*self, '-') + "-d4E5f6");
  const fs::path plain = home / ".kavlo-tmp-not-ours";
  const fs::path folder = home / (".kavlo-tmp-" + owner_text(ended, '-') + "-g7H8i9");
  for (const auto& file : {left, live, plain}) ASSERT_TRUE(write_file(file, "partial"));
  fs::create_directory(folder);

  ASSERT_TRUE(replace_file(home, home / "font.otf", "whole"));

  EXPECT_FALSE(fs::exists(left));
  for (const auto& kept : {live, plain, folder}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_EQ(*read_file(home / "font.otf"), "whole");
}

}  // namespace
}  // namespace support

// The file that keeps refresh tokens where no Secret Service runs.

#include "cloud_login/session_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local::session_file {
namespace {

namespace fs = std::filesystem;

// The inode tells a newly made file from an old one rewritten in place, which the mode alone
// cannot show.
struct Stat {
  mode_t mode;
  ino_t inode;
};

// The mask 07777 removes the file type from st_mode, so the result compares directly with values
// such as 0600.
Stat stat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {static_cast<mode_t>(info.st_mode & 07777), info.st_ino};
}

// Directory order is unspecified, so the tests compare this list only when it should hold one
// name, or look at its size.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found.push_back(entry.path().filename().string());
  }
  return found;
}

// Gives each test its own folder and a store in it. Members are initialised in the order they are
// declared: file and store use dir, and the store's callback writes to announced, so store has to
// stay last.
class SessionFileTest : public testing::Test {
 protected:
  support::TempDir dir = *support::TempDir::create("cloud-client-session-");
  const fs::path file = dir.path() / kFileName;
  std::vector<fs::path> announced;
  std::unique_ptr<token_store::Store> store =
      open(dir.path(), [this](const fs::path& path) { announced.push_back(path); });
};

// A site without a token is a success holding no value, not an error, hence the two separate
// checks on the result. Looking one up must not create the file either.
TEST_F(SessionFileTest, KeepsEachSitesTokenInAPrivateFile) {
  auto nothing = store->load("https://a.example");
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_FALSE(*nothing);
  EXPECT_FALSE(fs::exists(file));

  // Private whatever the umask would let through.
  const mode_t mask = ::umask(0);
  // The umask belongs to the whole process, so the result is kept and the mask restored before an
  // assertion can leave the test.
  const bool saved = store->save("https://a.example", "token-a").has_value();
  ::umask(mask);
  ASSERT_TRUE(saved);
  EXPECT_EQ(stat_of(file).mode, 0600u);
  ASSERT_TRUE(store->save("http://127.0.0.1:4000", "token-b"));
  // Both sites share one file, and no temporary file is left beside it.
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{kFileName});
  // Said once, when the file came into being.
  EXPECT_EQ(announced, std::vector<fs::path>{file});

  // Another run reads the same.
  auto again = open(dir.path(), {});
  EXPECT_EQ(again->load("https://a.example").value(), "token-a");
  EXPECT_EQ(again->load("http://127.0.0.1:4000").value(), "token-b");
  EXPECT_FALSE(again->load("https://b.example").value());
}

TEST_F(SessionFileTest, TheFolderItMakesIsPrivateWhateverTheUmask) {
  const fs::path folder = dir.path() / "state" / "kavlo";
  // A umask that would also take the owner's right to write.
  const mode_t mask = ::umask(0277);
  // Under this umask a folder asked for with 0700 would come out as 0500, so the mode has to be
  // set regardless of the mask.
  auto lock = token_store::Lock::take(folder);
  ::umask(mask);
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_EQ(stat_of(folder).mode, 0700u);
}

TEST_F(SessionFileTest, ReplacesTheWholeFileAndMakesItPrivateAgain) {
  ASSERT_TRUE(store->save("https://a.example", "one"));
  // Opens the file to other users on purpose, so that the next save has to bring 0600 back.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const Stat before = stat_of(file);
  ASSERT_TRUE(store->save("https://a.example", "two"));
  const Stat after = stat_of(file);
  // A new file renamed over the old one, never the old one rewritten in place.
  EXPECT_NE(after.inode, before.inode);
  EXPECT_EQ(after.mode, 0600u);
  EXPECT_EQ(store->load("https://a.example").value(), "two");
  EXPECT_EQ(names(dir.path()).size(), 1u);
}

// Forgetting the last site deletes the file, and forgetting it again, with no file there, still
// succeeds.
TEST_F(SessionFileTest, ForgetsOneSiteAndTheFileWithTheLast) {
  ASSERT_TRUE(store->save("https://a.example", "token-a"));
  ASSERT_TRUE(store->save("https://b.example", "token-b"));
  ASSERT_TRUE(store->forget("https://a.example"));
  EXPECT_FALSE(store->load("https://a.example").value());
  EXPECT_EQ(store->load("https://b.example").value(), "token-b");
  ASSERT_TRUE(store->forget("https://b.example"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(store->forget("https://b.example"));
}

// Empty, truncated or wrongly shaped JSON reads as no session rather than an error, and the save
// after the loop shows that such a file does not block a new token.
TEST_F(SessionFileTest, AFileItDidNotWriteHoldsNoSession) {
  for (const char* content :
       {"", "{", "[]", R"({"sites": []})", R"({"sites": {"https://a.example": 5}})"}) {
    // The temporary stream is closed at the end of this statement, so the content is written
    // before load reads it.
    std::ofstream(file) << content;
    auto loaded = store->load("https://a.example");
    ASSERT_TRUE(loaded) << content;
    EXPECT_FALSE(*loaded) << content;
  }
  ASSERT_TRUE(store->save("https://a.example", "fresh"));
  EXPECT_EQ(store->load("https://a.example").value(), "fresh");
}

TEST(StateFolder, FollowsXdgStateHomeOrElseTheHomeFolder) {
  // Copied into a string, since setenv may invalidate the pointer that getenv returned.
  const std::string saved_state =
      std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(token_store::state_folder().value(), fs::path("/var/state/kavlo"));
  // A relative value is to be ignored, as if unset.
  ::setenv("XDG_STATE_HOME", "state", 1);
  EXPECT_EQ(token_store::state_folder().value(), fs::path("/home/someone/.local/state/kavlo"));
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(token_store::state_folder().value(), fs::path("/home/someone/.local/state/kavlo"));
  ::setenv("HOME", saved_home.c_str(), 1);
  // Here empty stands for unset, in which case the variable stays removed.
  if (!saved_state.empty()) ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
}

}  // namespace
}  // namespace kavlo_local::session_file

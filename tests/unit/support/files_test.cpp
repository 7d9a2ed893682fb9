/*
 * Pins down the helpers for temporary folders, files, descriptors and JSON against the real
 * operating system rather than fakes. The file tests build what they need below the path of a
 * fresh TempDir and leave the cleaning up to its destructor, so that guard has to stay alive while
 * its paths are in use. Failures are mostly compared as exact text, which makes the wording of the
 * C library and of the JSON reader part of what is checked. The descriptor tests look past the
 * wrappers with fcntl, ioctl and a signal to see what the kernel itself holds.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "support/fd.hpp"
#include "support/json.hpp"
#include "support/temp_dir.hpp"

namespace support {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, CreatesAPrivateFolderAndRemovesItWithItsContents) {
  // Declared outside the block so that the folder can still be looked for after its guards are
  // gone.
  fs::path path;
  {
    auto dir = TempDir::create("kavlo-test-");
    ASSERT_TRUE(dir) << dir.error();
    path = dir->path();
    EXPECT_EQ(path.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(path.filename().string().starts_with("kavlo-test-"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Nested content makes the removal prove itself, since a plain rmdir() fails on a folder that
    // is not empty.
    fs::create_directories(path / "a" / "b");
    ASSERT_TRUE(write_file(path / "a" / "b" / "family", "x"));
    // The move leaves the source with an empty path, so of the two guards destroyed at the end of
    // this block just one still names the folder.
    TempDir moved = std::move(dir.value());
    EXPECT_TRUE(dir->path().empty());
    EXPECT_EQ(moved.path(), path);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, RefusesAPrefixThatLeavesTheTemporaryDirectory) {
  auto dir = TempDir::create("../escape-");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "Invalid argument");
}

TEST(Files, WriteAndReadRoundTripEveryByte) {
  auto dir = TempDir::create("kavlo-test-");
  ASSERT_TRUE(dir) << dir.error();
  // The length is spelled out because a constructor without it would stop at the zero byte: 4 + 1
  // + 1 + 2 + 4 = 12.
  std::string content("head\0\xff\r\ntail", 12);
  content += std::string(200000, 'z');
  auto path = dir->path() / "data.bin";
  ASSERT_TRUE(write_file(path, content));
  EXPECT_EQ(read_file(path).value(), content);
  // Writing again truncates.
  ASSERT_TRUE(write_file(path, "short"));
  EXPECT_EQ(read_file(path).value(), "short");
  // An empty file is a success with an empty string, not an error.
  ASSERT_TRUE(write_file(path, ""));
  EXPECT_EQ(read_file(path).value(), "");
}

TEST(Files, ErrorsAreTheOperatingSystemsText) {
  auto dir = TempDir::create("kavlo-test-");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(read_file(dir->path() / "missing").error(), "No such file or directory");
  // On Linux a directory can be opened for reading and it is read() that fails, whereas opening
  // one for writing fails at once; both end in the same text.
  EXPECT_EQ(read_file(dir->path()).error(), "Is a directory");
  EXPECT_EQ(write_file(dir->path() / "missing" / "file", "x").error(), "No such file or directory");
  EXPECT_EQ(write_file(dir->path(), "x").error(), "Is a directory");
}

// Files a runtime or another program could have put in place: only a regular file of a sane
// size is read, and nothing waits for a writer or reads forever.
TEST(Files, ReadsOnlyOwnRegularFilesOfASaneSize) {
  auto dir = TempDir::create("kavlo-test-");
  ASSERT_TRUE(dir) << dir.error();
  const fs::path home = dir->path();
  ASSERT_TRUE(write_file(home / "plain", "content"));
  // Opening a FIFO for reading normally blocks until a writer turns up, one reason for the time
  // limit below.
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
  // This device never reaches an end, so a reader that followed the link would go on without
  // limit.
  fs::create_symlink("/dev/zero", home / "zeros");
  fs::create_symlink(home / "plain", home / "link");
  fs::create_directory(home / "folder");
  auto sized = [&](const char* name, std::uintmax_t size) {
    ASSERT_TRUE(write_file(home / name, ""));
    fs::resize_file(home / name, size);  // sparse: nothing is written
  };
  sized("at-limit", kOwnFileLimit);
  sized("over-limit", kOwnFileLimit + 1);

  struct Case {
    const char* name;
    const char* error;  // nothing: read whole
  };
  // Both links fail alike although one leads to a regular file that reads well by its own name:
  // the link itself is refused, whatever it points at. The two sized files bracket the limit,
  // which is still allowed, while one byte more is not.
  const Case cases[] = {
      {"plain", nullptr},
      {"at-limit", nullptr},
      {"missing", "No such file or directory"},
      {"folder", "Is a directory"},
      {"pipe", "Invalid argument"},
      {"zeros", "Too many levels of symbolic links"},
      {"link", "Too many levels of symbolic links"},
      {"over-limit", "File too large"},
  };
  for (const auto& c : cases) {
    // Reads on a thread of its own, so that a hang becomes a reported failure. A future from
    // std::async waits for its task when destroyed, so a stuck reader has to be let go before this
    // turn of the loop ends.
    auto reading = std::async(std::launch::async, [&] { return read_own_file(home / c.name); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": still reading after 5 s";
      // Lets a reader stuck on the pipe go, so that the test ends.
      UniqueFd writer(::open((home / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      continue;
    }
    auto text = reading.get();
    if (c.error) {
      ASSERT_FALSE(text) << c.name;
      EXPECT_EQ(text.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(text) << c.name << ": " << text.error();
      EXPECT_EQ(text->size(), fs::file_size(home / c.name)) << c.name;
    }
  }
}

TEST(Files, RandomNamesUseLettersAndDigitsOnly) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    std::string name = random_name(16);
    ASSERT_EQ(name.size(), 16u);
    for (char c : name) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << name;
      seen.insert(c);
    }
  }
  // 3200 draws from 62 characters reach nearly all of them; a skewed generator would not.
  EXPECT_GT(seen.size(), 55u);
  // With 62 to the power of 16 possible names a chance repeat is out of the question; equal names
  // would mean a generator that starts over from the same state.
  EXPECT_NE(random_name(16), random_name(16));
  EXPECT_EQ(random_name(0), "");
}

TEST(Fd, UniqueFdOwnsAndClosesItsDescriptor) {
  auto ends = make_pipe();
  ASSERT_TRUE(ends) << ends.error();
  auto& [read_end, write_end] = *ends;
  for (int fd : {read_end.get(), write_end.get()}) {
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  int raw = read_end.get();
  UniqueFd moved = std::move(read_end);
  // The moved-from descriptor is what this pins down: -1, and false.
  EXPECT_EQ(read_end.get(), -1);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(read_end);
  EXPECT_EQ(moved.get(), raw);
  moved.reset();
  // F_GETFD fails on a number that is not open. The check holds only while nothing else in the
  // process opens a descriptor, because the kernel hands out the lowest free number again.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);

  // Unlike reset(), release() gives the descriptor up without closing it, so it stays open until
  // another owner closes it.
  int released = write_end.release();
  EXPECT_FALSE(write_end);
  EXPECT_NE(::fcntl(released, F_GETFD), -1);
  UniqueFd(released).reset();
  EXPECT_EQ(::fcntl(released, F_GETFD), -1);
}

TEST(Fd, ErrorTextIsThePlainSystemText) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied");
  EXPECT_EQ(os_error_text(99999), "Unknown error 99999");
}

TEST(Fd, WriteAllResumesAWriteThatASignalCutShort) {
  auto ends = make_pipe();
  ASSERT_TRUE(ends) << ends.error();
  // Named ends rather than a structured binding: clang 14 cannot capture one in a lambda.
  UniqueFd& read_end = ends->first;
  UniqueFd& write_end = ends->second;
  // The kernel may round the size up, so the capacity it reports is used from here on instead of
  // 4096.
  const int capacity = ::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  // Without SA_RESTART, a signal ends a blocked write() early with what it wrote so far.
  struct sigaction interrupt {
  }, previous{};
  // A handler is needed even though it does nothing: by default SIGUSR1 ends the process, and an
  // ignored signal would not interrupt write().
  interrupt.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &previous), 0);

  // Sixteen times the pipe's capacity cannot fit at once, so the writer is bound to block. The
  // running numbers make a lost or repeated stretch show up in the comparison.
  std::string content("head\0\xff", 6);
  for (int i = 0; content.size() < 16 * static_cast<size_t>(capacity); ++i) {
    content += std::to_string(i) + ',';
  }
  Status written;
  std::thread writer([&] {
    written = write_all(write_end, content);
    // Closing this end gives the read loop below its end of file; with it open, the last read()
    // would wait forever.
    write_end.reset();
  });
  // A full pipe means the writer sleeps inside write() with part of the content written.
  int queued = 0;
  while (::ioctl(read_end.get(), FIONREAD, &queued) == 0 && queued < capacity) {
    std::this_thread::yield();
  }
  ::pthread_kill(writer.native_handle(), SIGUSR1);
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<size_t>(got));
  }
  // The result is a plain variable set on the other thread, so it may be looked at only after the
  // join.
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(received, content);

  EXPECT_EQ(write_all(read_end, "x").error(), "Bad file descriptor");
}

TEST(Json, ParsesCompleteTextsAndReportsTheReadersError) {
  auto value = parse_json(R"({"a": [1, "x", null]})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["a"][1], "x");

  const std::string bad[] = {"", "{", "[1,]", "{} trailing", "nan", "// comment\n{}"};
  for (const auto& text : bad) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("[json.exception.parse_error.")) << parsed.error();
  }
  EXPECT_EQ(parse_json("").error(),
            "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
            "while parsing value - unexpected end of input; expected '[', '{', or a literal");
}

TEST(Json, WritingReplacesInvalidUtf8InsteadOfFailing) {
  nlohmann::json value = {{"name", std::string("ok\xff\xfe")}, {"n", 1}};
  // Neither byte can occur in UTF-8, and each becomes one U+FFFD, the bytes EF BF BD. "n" comes
  // first although it was added last, because nlohmann::json keeps object keys sorted.
  EXPECT_EQ(to_json_text(value), "{\"n\":1,\"name\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"}");
  EXPECT_EQ(to_json_text("é\n"), "\"é\\n\"");
}

}  // namespace
}  // namespace support

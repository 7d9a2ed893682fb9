/*
 * Checks the raising of the descriptor limit and the mapping from system error numbers to error
 * kinds. The limit test changes the real limit of the test process and puts it back; the error
 * tests follow a kind from its number through to the result a caller gets.
 */
#include "support/fd.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace support {
namespace {

TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Half of a hard limit of 0 or 1 is 0, which would leave no descriptors to work with.
  if (before.rlim_max < 2) GTEST_SKIP() << "no room below the hard limit";
  rlimit lowered = before;
  lowered.rlim_cur = before.rlim_max / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  auto raised = raise_descriptor_limit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ::setrlimit(RLIMIT_NOFILE, &before);
  // Checked only once the old limits are back: they apply to the whole process, and a failing
  // ASSERT leaves the test at once.
  ASSERT_TRUE(raised) << raised.error();
  EXPECT_EQ(*raised, before.rlim_max);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

// Several numbers share one kind, while the text stays that of the exact number. A number the
// system does not know, such as 99999, falls to kOther.
TEST(OsError, KeepsTheSystemTextAndNamesItsKind) {
  struct Case {
    int err;
    ErrorKind kind;
  };
  const Case cases[] = {
      {ENOENT, ErrorKind::kNotFound},
      {EACCES, ErrorKind::kPermission},
      {EPERM, ErrorKind::kPermission},
      {EROFS, ErrorKind::kPermission},
      {EEXIST, ErrorKind::kExists},
      {ENOTEMPTY, ErrorKind::kExists},
      {EAGAIN, ErrorKind::kUnavailable},
      {EBUSY, ErrorKind::kUnavailable},
      {ENOSPC, ErrorKind::kUnavailable},
      {ECONNREFUSED, ErrorKind::kUnavailable},
      {EINVAL, ErrorKind::kInvalidInput},
      {EISDIR, ErrorKind::kInvalidInput},
      {ENOTDIR, ErrorKind::kInvalidInput},
      {ELOOP, ErrorKind::kInvalidInput},
      {EFBIG, ErrorKind::kInvalidInput},
      {ECANCELED, ErrorKind::kCancelled},
      {EIO, ErrorKind::kOther},
      {99999, ErrorKind::kOther},
  };
  for (const Case& c : cases) {
    const Error error = os_error(c.err);
    EXPECT_EQ(error.kind, c.kind) << os_error_text(c.err);
    EXPECT_EQ(error.text, os_error_text(c.err));
  }
}

TEST(OsError, TheKindSurvivesBeingPassedOn) {
  // An error made from text alone has no system number behind it, so its kind is kOther.
  EXPECT_EQ(Status(fail("plain")).error_kind(), ErrorKind::kOther);
  auto dir = TempDir::create("kavlo-os-error-");
  ASSERT_TRUE(dir) << dir.error();
  auto missing = read_own_file(dir->path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error_kind(), ErrorKind::kNotFound);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // Refused by a check whose error is passed on.
  auto folder = read_own_file(dir->path());
  // The path exists but is a folder, so the kind is kInvalidInput and not kNotFound.
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error_kind(), ErrorKind::kInvalidInput);
}

}  // namespace
}  // namespace support

/*
 * Drives the bundle rename step on real folders in two ways. Some tests copy a probe program into
 * a bundle, spawn it and compare the lines it prints, so that a rename and the restart after it
 * are seen from a real process. Others call migrate in the test's own process with a chosen
 * restart function, which lets them produce a refused rename or a failed start. The notice is then
 * compared along with what is left on disk.
 */
#include "update/bundle_name.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace kavlo::update::bundle_name {
namespace {

namespace fs = std::filesystem;

// Bundles on real folders, holding a copy of a program that runs the rename step.
class BundleName : public testing::Test {
 protected:
  // The copy throws if the target already exists, so a bundle can be placed only once in a given
  // folder.
  fs::path place(const fs::path& folder, std::string_view bundle) {
    const fs::path exe = dir.path() / folder / bundle / "bin/kavlo";
    fs::create_directories(exe.parent_path());
    fs::copy_file(KAVLO_TEST_MIGRATE_PROBE, exe);
    return exe;
  }

  // The probe's report: where it ran from, its arguments, its notice.
  std::vector<std::string> run(const fs::path& exe, bool staging) {
    // The argument with a space and the empty one would show up split or missing if the restart
    // joined the arguments into one command line.
    std::vector<std::string> argv = {exe.string(), "--flag", "two words", ""};
    support::SpawnOptions options{.argv = argv,
                                  .env_set = {},
                                  .in = support::Stdio::kNull,
                                  .out = support::Stdio::kPipe,
                                  .err = support::Stdio::kInherit};
    // The probe looks only at whether the variable exists, so a build that is not staging must
    // leave it unset, not set it to 0.
    if (staging) options.env_set.emplace_back("KAVLO_TEST_STAGING", "1");
    auto child = support::spawn(options);
    EXPECT_TRUE(child) << child.error();
    if (!child) return {};
    support::UniqueFd out = child->take_stdout();
    std::string text;
    char buffer[4096];
    // The pipe is read to its end before the wait: a child blocked on a full pipe would never
    // exit.
    ssize_t n;
    while ((n = ::read(out.get(), buffer, sizeof buffer)) > 0) text.append(buffer, n);
    EXPECT_EQ(child->wait().value(), 0);
    std::vector<std::string> lines;
    // This counts on the newline that ends the probe's output: for "a\nb\n", start goes 0, 2, 4,
    // and 4 is the size, so no empty line is added at the end.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // Follows the order in which the probe prints. The program path is missing from the arguments
  // because the probe starts at index 1.
  std::vector<std::string> report(const fs::path& exe, const std::string& notice) {
    return {"exe=" + exe.string(), "arg=--flag", "arg=two words", "arg=", "notice=" + notice};
  }

  support::TempDir dir = *support::TempDir::create("kavlo-bundle-name-");
};

TEST_F(BundleName, RenamesAnEarlierBundleAndStartsAgainFromIt) {
  struct Case {
    bool staging;
    const char* from;
    const char* to;
  };
  // Each case gets its own home1, home2 or home3, so the listing below holds only that case's
  // bundle.
  int home = 0;
  for (const Case& c : {Case{false, "Kavlo Local Prototype.app", "kavlo.app"},
                        Case{true, "Kavlo Local Prototype.app", "kavlo Staging.app"},
                        Case{true, "kavlo.app", "kavlo Staging.app"}}) {
    const fs::path folder = fs::path("home" + std::to_string(++home)) / "Applications";
    const fs::path apps = dir.path() / folder;
    const fs::path exe = place(folder, c.from);
    // The probe reads its path from /proc/self/exe, so the new path here means that the running
    // process was started from the renamed bundle.
    EXPECT_EQ(run(exe, c.staging), report(apps / c.to / "bin/kavlo", "none")) << c.from;
    EXPECT_EQ(support::testing::names_in(apps), std::vector<std::string>{c.to}) << c.from;
  }
}

// The first two bundles already have the name for their build. The others have names that are
// renamed in the test above, but their parent folder is not called exactly Applications.
TEST_F(BundleName, LeavesOtherBundlesAlone) {
  struct Case {
    bool staging;
    const char* folder;
    const char* bundle;
  };
  for (const Case& c : {Case{false, "a/Applications", "kavlo.app"},
                        Case{true, "b/Applications", "kavlo Staging.app"},
                        Case{false, "Applications/Other", "Kavlo Local Prototype.app"},
                        Case{false, "c/applications", "Kavlo Local Prototype.app"},
                        Case{true, "d/Downloads", "kavlo.app"}}) {
    const fs::path exe = place(c.folder, c.bundle);
    // Three steps up from bin/kavlo lead past bin and the bundle to the folder holding it, where a
    // rename would show.
    const auto before = support::testing::snapshot(exe.parent_path().parent_path().parent_path());
    EXPECT_EQ(run(exe, c.staging), report(exe, "none")) << c.folder;
    EXPECT_EQ(support::testing::snapshot(exe.parent_path().parent_path().parent_path()), before);
  }
}

TEST_F(BundleName, TellsWhenTheNameIsTaken) {
  const fs::path exe = place("Applications", "Kavlo Local Prototype.app");
  // An empty folder is the telling case, since a plain rename of a folder may replace an empty
  // one.
  fs::create_directories(dir.path() / "Applications/kavlo.app");
  const auto before = support::testing::snapshot(dir.path());
  EXPECT_EQ(run(exe, false),
            report(exe,
                   "The update is installed. Applications already contains kavlo.app. To "
                   "rename this copy, quit, move the other copy, then reopen this one."));
  EXPECT_EQ(support::testing::snapshot(dir.path()), before);
}

TEST_F(BundleName, TellsWhenTheRenameIsRefused) {
  const fs::path apps = dir.path() / "Applications";
  const fs::path exe = place("Applications", "Kavlo Local Prototype.app");
  // Root may rename anything: the step then runs as nobody, for whom the folder is closed.
  const bool root = ::geteuid() == 0;
  // Renaming an entry needs write access to the folder that holds it, not to the bundle itself.
  if (!root) fs::permissions(apps, fs::perms(0555));
  if (root) {
    // Only the effective user changes, so the process can return to root below.
    ASSERT_EQ(::seteuid(65534), 0);
  }
  auto notice = migrate(false, Invocation{exe, {exe.string()}},
                        [](const fs::path&, const Invocation&) -> support::Status {
                          ADD_FAILURE() << "started again without a rename";
                          return support::fail("not renamed");
                        });
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  // Write access comes back before the checks, since without it an ordinary user could not delete
  // the bundle.
  fs::permissions(apps, fs::perms(0755));
  EXPECT_EQ(notice,
            "The update is installed. To finish renaming it, quit and rename this "
            "application to kavlo.app in your file manager. (Permission denied)");
  EXPECT_TRUE(fs::exists(exe));
}

TEST_F(BundleName, UndoesTheRenameWhenTheProgramCannotStart) {
  const fs::path apps = dir.path() / "Applications";
  const fs::path old_exe = apps / "Kavlo Local Prototype.app/bin/kavlo";
  fs::create_directories(old_exe.parent_path());
  ASSERT_TRUE(support::write_file(old_exe, "not a program"));  // no execute bit
  // The real restart function is used: the rename succeeds, the start then fails, and the listing
  // below shows the old name again.
  auto undone = migrate(false, Invocation{old_exe, {old_exe.string()}}, exec_again);
  EXPECT_EQ(undone,
            "Could not restart under the new name. Quit and reopen this app to retry. "
            "(Permission denied)");
  EXPECT_EQ(support::testing::names_in(apps),
            std::vector<std::string>{"Kavlo Local Prototype.app"});

  // Something took the old name while the program failed to start: the bundle stays renamed.
  auto stuck = migrate(false, Invocation{old_exe, {old_exe.string()}},
                       [&](const fs::path& program, const Invocation&) -> support::Status {
                         EXPECT_EQ(program, apps / "kavlo.app/bin/kavlo");
                         // This runs between the rename and its undoing, so the way back is
                         // blocked.
                         fs::create_directory(apps / "Kavlo Local Prototype.app");
                         return support::fail("Exec format error");
                       });
  EXPECT_EQ(stuck,
            "Could not restart. Quit and open kavlo.app in Applications. (Exec format error)");
  EXPECT_TRUE(fs::exists(apps / "kavlo.app/bin/kavlo"));

  // When the invocation itself is an error, its text comes back unchanged as the notice.
  EXPECT_EQ(migrate(false, support::fail("No such file or directory"), exec_again),
            "No such file or directory");
}

TEST_F(BundleName, RenameExclusiveNeverReplaces) {
  const fs::path a = dir.path() / "a";
  const fs::path b = dir.path() / "b";
  fs::create_directory(a);
  fs::create_directory(b);
  // The result is an errno value, or 0 on success.
  EXPECT_EQ(rename_exclusive(a.native(), b.native()), EEXIST);
  EXPECT_TRUE(fs::exists(a));
  // As a C string this path would end at the zero byte and name the existing folder "a". The
  // successful rename of "a" below shows that it was not moved here.
  EXPECT_EQ(rename_exclusive(a.native() + std::string(1, '\0') + "x", (dir.path() / "c").native()),
            EINVAL);
  EXPECT_EQ(rename_exclusive(a.native(), (dir.path() / "c").native()), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "c"));
  EXPECT_EQ(rename_exclusive(a.native(), (dir.path() / "d").native()), ENOENT);
}

}  // namespace
}  // namespace kavlo::update::bundle_name

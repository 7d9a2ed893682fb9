/*
 * Moves a bundle found in an Applications folder to its current fixed name and starts the program
 * again from the new path. The short migrate passes the running program's invocation and
 * exec_again to the long one, which does all the work. Its order matters: the path is matched, the
 * folder renamed, then the program started, and the rename is undone only if that start comes
 * back.
 */
#include "update/bundle_name.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/fd.hpp"
#include "update/bundle_install.hpp"

namespace kavlo::update::bundle_name {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kApplications = "Applications";

// True when the path's last components are Applications/<bundle>/bin/kavlo.
bool ends_with_bundle(const fs::path& exe, std::string_view bundle) {
  // For kOldBundle this gives four parts: Applications, the bundle name, bin, kavlo.
  std::vector<std::string> want = {std::string(kApplications), std::string(bundle)};
  for (const auto& part : fs::path(kBundleExecutable)) want.push_back(part.string());
  std::vector<std::string> have;
  for (const auto& part : exe) have.push_back(part.string());
  if (have.size() < want.size()) return false;
  // Whole components are compared from the end: /home/u/Applications/kavlo.app/bin/kavlo has seven
  // parts, the root included, so the comparison starts at the fourth. The size test above keeps
  // the start inside the list.
  return std::equal(want.begin(), want.end(), have.end() - static_cast<long>(want.size()));
}

}  // namespace

int rename_exclusive(std::string_view from, std::string_view to) {
  // c_str() would end at the NUL, so the call would act on a shorter path than the one given.
  if (from.find('\0') != std::string_view::npos || to.find('\0') != std::string_view::npos) {
    return EINVAL;
  }
  const std::string source(from);
  const std::string target(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return errno;
  }
  return 0;
}

std::optional<std::string> migrate(bool staging) {
  return migrate(staging, current_invocation(), exec_again);
}

std::optional<std::string> migrate(bool staging, const support::Result<Invocation>& invocation,
                                   const Exec& exec) {
  if (!invocation) return invocation.error();
  const fs::path& exe = invocation->program;
  // A staging build also moves off the release name. A bundle that already has its target name
  // matches neither test, so the restarted program stops here instead of renaming again.
  if (!ends_with_bundle(exe, kOldBundle) && !(staging && ends_with_bundle(exe, kReleaseBundle))) {
    return std::nullopt;
  }
  const std::string target_name(staging ? kStagingBundle : kReleaseBundle);
  const fs::path bundle = exe.parent_path().parent_path();
  const fs::path target = bundle.parent_path() / target_name;

  if (int error = rename_exclusive(bundle.native(), target.native()); error != 0) {
    if (error == EEXIST) {
      return "The update is installed. Applications already contains " + target_name +
             ". To rename this copy, quit, move the other copy, then reopen this one.";
    }
    return "The update is installed. To finish renaming it, quit and rename this application to " +
           target_name + " in your file manager. (" + support::os_error_text(error) + ")";
  }
  auto failed = exec(target / kBundleExecutable, *invocation);
  const std::string reason = failed ? std::string("the program returned") : failed.error();
  // Reached only when the start failed. The rename back is exclusive too, so it cannot replace
  // something that has since taken the old name; if it fails, the bundle stays at the target,
  // which the last message names.
  if (rename_exclusive(target.native(), bundle.native()) == 0) {
    return "Could not restart under the new name. Quit and reopen this app to retry. (" + reason +
           ")";
  }
  return "Could not restart. Quit and open " + target_name + " in Applications. (" + reason + ")";
}

}  // namespace kavlo::update::bundle_name

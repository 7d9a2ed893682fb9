/*
 * Lets launcher pages check for a newer release and install it, and restarts the program into it.
 * A check stores its answer in the shared update record, and an install must name the version
 * stored there, so a check has to come first. The install claims that offer under locks, raises a
 * flag and then works unlocked. The flag comes down again if the install fails and stays up after
 * a success.
 */
#include "update/update_commands.hpp"

#include "core/labels.hpp"

namespace kavlo::update {

namespace {

using support::fail;
using support::Result;
using support::Status;

constexpr const char* kLauncherRequired = "Launcher window required";
constexpr const char* kCloseProject = "Close the project to install the update.";
constexpr const char* kAlreadyInstalling = "An update is already installing.";
constexpr const char* kCheckAgain = "Check for updates again.";
constexpr const char* kCheckFailed = "Could not check for updates: ";
constexpr const char* kInstallFailed = "Could not install the update: ";
constexpr std::chrono::seconds kRequestTimeout{30};

// Looks for cloud projects by view label across the shell's windows. claim_offer needs this beside
// the session registry, since one such view blocks an install even when the registry is empty.
bool any_cloud_view(core::App& app) {
  for (const auto& window : app.shell.windows()) {
    for (const auto& view : app.shell.views(window.label)) {
      if (view.label.starts_with(core::kCloudPrefix)) return true;
    }
  }
  return false;
}

// Takes the offer for installing, under the registry and then the update record, so that no
// project can open between the test for open projects and the installing flag.
Result<platform::Release> claim_offer(core::App& app, const std::string& version) {
  auto sessions = app.sessions.hold();
  if (!sessions) return sessions.failure();
  if (!sessions->all().empty() || any_cloud_view(app)) return fail(kCloseProject);
  auto update = app.update.lock();
  if (!update) return update.failure();
  // Tested and set under the same lock, so of two installs started together only one gets past
  // this line.
  if ((*update)->installing) return fail(kAlreadyInstalling);
  const auto& offered = (*update)->offered;
  // If the page was shown 1.2 and a later check stored 1.3 or found nothing, the call fails here,
  // so a version other than the one named is not installed.
  if (!offered || offered->version != version) return fail(kCheckAgain);
  (*update)->installing = true;
  // Returned as a copy, because both locks end with this function.
  return *offered;
}

Status install_release(core::App& app, const platform::Release& release) {
  if (!app.updaters) return fail("no updater service");
  auto updater = app.updaters(updater_options(app));
  if (!updater) return updater.failure();
  return (*updater)->install(release);
}

}  // namespace

platform::UpdaterOptions updater_options(core::App& app) {
  const core::Config& config = app.config;
  return {.endpoint = config.updater.endpoint,
          .pubkey = config.updater.pubkey,
          .require_signed_version = config.updater.require_signed_version,
          .current_version = config.version,
          .timeout = kRequestTimeout,
          .client = app.update_client,
          .stop = app.sessions.closing()};
}

Result<std::optional<Offer>> check_updates(core::App& app, const std::string& view) {
  if (!core::is_launcher_label(view)) return fail(kLauncherRequired);
  if (!app.updaters) return fail("no updater service");
  auto updater = app.updaters(updater_options(app));
  if (!updater) return updater.failure();
  auto found = (*updater)->check();
  // On failure the error kind passes through, only the text gains a prefix, and an offer stored
  // earlier stays.
  if (!found) return fail(found.error_kind(), kCheckFailed + found.error());
  auto update = app.update.lock();
  if (!update) return update.failure();
  // Replaced even while an install runs: that install works on its own copy.
  (*update)->offered = *found;
  // Nothing newer is a success with an empty value; the stored offer is now empty too, so an
  // install would answer kCheckAgain.
  if (!*found) return std::optional<Offer>();
  return std::optional<Offer>(Offer{(*found)->version, (*found)->notes});
}

Status install_update(core::App& app, const std::string& view, const std::string& version) {
  if (!core::is_launcher_label(view)) return fail(kLauncherRequired);
  auto release = claim_offer(app, version);
  if (!release) return release.failure();
  // The network and the disk are worked with no lock held; the flag keeps projects out.
  Status installed = install_release(app, *release);
  if (!installed) {
    if (auto update = app.update.lock()) (*update)->installing = false;
    return fail(installed.error_kind(), kInstallFailed + installed.error());
  }
  return {};
}

void restart(core::App& app) {
  // Set before quit(), so the request is already recorded when the event loop ends.
  app.restart_requested = true;
  app.shell.quit();
}

}  // namespace kavlo::update

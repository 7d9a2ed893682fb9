#pragma once

#include <filesystem>
#include <memory>

#include "platform/updater.hpp"
#include "support/result.hpp"

namespace kavlo::update {

// The updater service for an application bundle on disk: the manifest and the archive come
// over https, the archive's minisign signature is checked against the configured key, and the
// bundle is replaced whole (see install_bundle). `bundle` is the bundle to replace, or the
// reason there is none (checks still work; installs fail with that text).
support::Result<std::unique_ptr<platform::Updater>> make_bundle_updater(
    const platform::UpdaterOptions& options, support::Result<std::filesystem::path> bundle);

// Makes updaters for the bundle that holds the running program.
platform::UpdaterFactory running_bundle_updaters();

}  // namespace kavlo::update

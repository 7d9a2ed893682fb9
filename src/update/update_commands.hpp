#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/app.hpp"
#include "support/result.hpp"

namespace kavlo::update {

// A release offered to the page: its version and notes.
using Offer = std::pair<std::string, std::optional<std::string>>;

// Asks the update server for a newer release and remembers the answer.
support::Result<std::optional<Offer>> check_updates(core::App& app, const std::string& view);

// Installs the offered release `version` over the running bundle. On success the caller
// answers the page and then calls restart().
support::Status install_update(core::App& app, const std::string& view, const std::string& version);

// Ends the event loop so that the program starts again from the installed bundle: runtimes
// are stopped as at any exit, then start-up replaces the process (see restart_program).
void restart(core::App& app);

// The options the updater service is built with: the configuration's, and transfers that give
// up when the program ends.
platform::UpdaterOptions updater_options(core::App& app);

}  // namespace kavlo::update

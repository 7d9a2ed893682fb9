#pragma once

#include <string>

#include "core/app.hpp"

namespace kavlo::local {

using support::Result;
using support::Status;

// Asks in a save panel for the new folder that the caller's project becomes a family in and
// records it in the session's family file for the runtime: true when recorded, false when the
// user cancelled. Blocks on the panel, so it runs on a worker thread.
Result<bool> choose_family_folder(core::App& app, const std::string& caller);

// Adopts the family designspace the runtime has written as the caller's project, keeping the
// previous project as the original, and tells the launcher page about it. Holds the session
// registry throughout, so it must never run on the main thread.
Status remember_family(core::App& app, const std::string& caller);

}  // namespace kavlo::local

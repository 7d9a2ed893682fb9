#pragma once

// One instance per user session, so that a project is never opened by two registries and the
// window-state file has one writer. The session bus decides when there is one; without a bus, a
// lock on a file in $XDG_RUNTIME_DIR does, and a signal asks the primary to come forward.

#include "support/result.hpp"

namespace kavlo::platform::gtk {

struct ShellState;

enum class Instance { kPrimary, kHandedOver };

// Registers the application. kHandedOver: another instance is the primary and has been asked
// to show its most recent window; this one should end.
support::Result<Instance> claim_primary(ShellState& state);

// Brings the most recently focused window forward.
void present_recent_window(ShellState& state);

}  // namespace kavlo::platform::gtk

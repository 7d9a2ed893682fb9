#pragma once

#include <optional>

#include "platform/updater.hpp"

namespace kavlo::core {

// The updater's shared record: what is offered and whether an install is under way.
struct UpdateState {
  std::optional<platform::Release> offered;
  bool installing = false;
};

}  // namespace kavlo::core

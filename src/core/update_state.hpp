#pragma once

#include <optional>
#include <string>

namespace core {

// The updater's shared record: what is offered and whether an install is under way.
struct UpdateState {
  std::optional<std::string> offered_version;
  bool installing = false;
};

}  // namespace core

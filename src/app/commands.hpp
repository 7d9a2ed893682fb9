#pragma once

#include <string>

#include "core/app.hpp"

namespace kavlo::app {

// The one handler of every page call: the page API's own calls, then the command table.
void dispatch_command(core::App& app, const std::string& name, platform::Json args,
                      const std::string& view, platform::Reply reply);

}  // namespace kavlo::app

#pragma once

#include <string>

#include "platform/platform.hpp"

namespace kavlo::core {

// The script that dispatches a page event with a JSON detail (a string or null).
std::string page_event_script(std::string_view name, const platform::Json& detail);

support::Status send_page_event(platform::Shell& shell, const std::string& view,
                                std::string_view name, const platform::Json& detail);

}  // namespace kavlo::core

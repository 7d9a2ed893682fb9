#pragma once

#include <string>

#include "core/app.hpp"

namespace kavlo::core {

// The init script that gives every view of a project window `window.kavlo`: invoke, the open
// and save panels, and the application's name and version.
std::string page_api_script(const Config& config);

// Answers the page API's own calls ("dialog:open", "dialog:save", "app:getName",
// "app:getVersion"). Returns false when the name is not one of them.
bool handle_page_api(App& app, const std::string& name, const platform::Json& args,
                     const std::string& view, const platform::Reply& reply);

}  // namespace kavlo::core

#pragma once

// Work-arounds for faults of the WebKitGTK version we build on, each with the reason and the
// moment it can go.

#include <string>

namespace kavlo::platform::gtk {

// A document-start script that turns request bodies holding a Blob or File into plain bytes
// before they leave the page (see compat.cpp).
const std::string& upload_compat_script();

}  // namespace kavlo::platform::gtk

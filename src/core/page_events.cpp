/*
 * Builds a script that fires a CustomEvent on the page's window, and runs it in one view.
 */
#include "core/page_events.hpp"

#include "support/json.hpp"

namespace kavlo::core {

std::string page_event_script(std::string_view name, const platform::Json& detail) {
  // The name is pasted in unescaped, so it must hold no quote or backslash; only the detail is
  // encoded as JSON.
  return "window.dispatchEvent(new CustomEvent('" + std::string(name) +
         "',{detail:" + support::to_json_text(detail) + "}))";
}

support::Status send_page_event(platform::Shell& shell, const std::string& view,
                                std::string_view name, const platform::Json& detail) {
  return shell.run_script(view, page_event_script(name, detail));
}

}  // namespace kavlo::core

#include "platform/platform.hpp"

#include <future>

namespace platform {

PanelAnswer wait_for_panel(Shell& shell, const PanelRequest& request) {
  auto answer = std::make_shared<std::promise<PanelAnswer>>();
  auto future = answer->get_future();
  shell.show_panel(request, [answer](PanelAnswer chosen) { answer->set_value(std::move(chosen)); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return PanelChoice();  // the loop ended before the panel was answered
  }
}

Result<std::optional<std::string>> first_choice(const PanelAnswer& answer) {
  if (!answer) return support::fail(answer.error());
  if (!*answer || (*answer)->empty()) return std::optional<std::string>();
  return std::optional<std::string>((*answer)->front());
}

}  // namespace platform

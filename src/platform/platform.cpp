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
    return std::nullopt;  // the loop ended before the panel was answered
  }
}

}  // namespace platform

#include "platform/platform.hpp"

#include <future>

#include "support/thread_role.hpp"

namespace kavlo::platform {

PanelAnswer wait_for_panel(Shell& shell, const PanelRequest& request) {
  // The answer arrives on the main thread, which would be the one waiting for it.
  KAVLO_ASSERT_NOT_MAIN_THREAD();
  auto answer = std::make_shared<std::promise<PanelAnswer>>();
  auto future = answer->get_future();
  shell.show_panel(request, [answer](PanelAnswer chosen) { answer->set_value(std::move(chosen)); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return PanelChoice();  // the loop ended before the panel was answered
  }
}

Result<std::string> read_whole(BodySource& source) {
  KAVLO_ASSERT_NOT_MAIN_THREAD();
  std::string body;
  for (;;) {
    auto piece = std::make_shared<std::promise<Result<std::string>>>();
    auto arrived = piece->get_future();
    source.next([piece](Result<std::string> next) { piece->set_value(std::move(next)); });
    Result<std::string> next = arrived.get();
    if (!next) return next.failure();
    if (next->empty()) return body;
    body += *next;
  }
}

Result<std::optional<std::string>> first_choice(const PanelAnswer& answer) {
  if (!answer) return answer.failure();
  if (!*answer || (*answer)->empty()) return std::optional<std::string>();
  return std::optional<std::string>((*answer)->front());
}

}  // namespace kavlo::platform

#include "platform/platform.hpp"

#include <algorithm>
#include <future>
#include <strings.h>

namespace platform {

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  auto it = std::find_if(headers.begin(), headers.end(), [&](const Header& h) {
    return h.name.size() == name.size() &&
           strncasecmp(h.name.data(), name.data(), name.size()) == 0;
  });
  if (it == headers.end()) return std::nullopt;
  return it->value;
}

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

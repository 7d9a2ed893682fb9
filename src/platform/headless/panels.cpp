// Panels and message dialogs of the in-memory desktop: recorded, and answered from a queue.

#include "platform/headless/headless_shell.hpp"

namespace kavlo::platform::headless {

void HeadlessShell::show_panel(const PanelRequest& request, std::function<void(PanelAnswer)> done) {
  // Returns before the answer exists, so the request is copied. Once the loop has stopped, the
  // post is dropped and `done` is destroyed uncalled; wait_for_panel() notices that through its
  // broken promise.
  m_loop.post([this, request, done = std::move(done)] {
    bool queued = !m_panel_answers.empty();
    m_panels.push_back({request, queued});
    PanelAnswer answer = PanelChoice();  // an unanswered panel counts as cancelled
    // Answers are used in the order they were queued: with two queued and three panels shown, the
    // third is cancelled and recorded with answered_by_queue false.
    if (queued) {
      answer = std::move(m_panel_answers.front());
      m_panel_answers.pop_front();
    }
    done(std::move(answer));
  });
}

void HeadlessShell::message_dialog(const std::string& title, const std::string& message) {
  m_loop.post([this, title, message] { m_dialogs.emplace_back(title, message); });
}

void HeadlessShell::queue_panel_answer(PanelChoice choice) {
  (void)m_loop.call([&] { m_panel_answers.push_back(std::move(choice)); });
}

// Failures share the queue with choices, so a test can mix both and keep their order.
void HeadlessShell::queue_panel_failure(std::string text) {
  (void)m_loop.call([&] { m_panel_answers.push_back(support::fail(std::move(text))); });
}

std::vector<PanelRecord> HeadlessShell::panels() {
  std::vector<PanelRecord> out;
  (void)m_loop.call([&] { out = m_panels; });
  return out;
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::message_dialogs() {
  std::vector<std::pair<std::string, std::string>> out;
  (void)m_loop.call([&] { out = m_dialogs; });
  return out;
}

}  // namespace kavlo::platform::headless

#include <signal.h>

#include <chrono>
#include <future>

#include "core/editor_url.hpp"
#include "local_app_fixture.hpp"
#include "silent_server.hpp"
#include "support/process.hpp"

namespace kavlo {
namespace {

using namespace local_test;
using namespace std::chrono_literals;

// Quitting ends the program within a few seconds whatever is in flight: the loop ends, and
// then every task, as main() waits for them.
class ExitTest : public LocalAppTest {
 protected:
  // Quits and waits for the end as main() does; false when that took longer than `limit`.
  bool quits_within(std::chrono::seconds limit) {
    ending = std::async(std::launch::async, [this] {
      shell.quit();
      runner.join();
      pool.reset();
    });
    return ending.wait_for(limit) == std::future_status::ready;
  }

  std::future<void> ending;
};

TEST_F(ExitTest, QuittingWhileARuntimeStartsAbandonsTheStart) {
  use_runtime((fs::path(KAVLO_TEST_FIXTURES) / "fixture-silent-alive").string());
  make_ufo(fonts / "Sans.ufo");
  const std::string project = (fonts / "Sans.ufo").string();
  auto opening = std::async(std::launch::async, [&] { return open("launcher", project); });
  ASSERT_TRUE(eventually([&] { return processes_with_argument(project).size() == 1; }));
  const pid_t runtime = processes_with_argument(project)[0];

  EXPECT_TRUE(quits_within(5s));
  ending.wait();
  EXPECT_FALSE(opening.get());
  EXPECT_EQ(::kill(runtime, 0), -1) << "the runtime or its zombie is still there";
  EXPECT_EQ(session_count(), 0u);
}

TEST_F(ExitTest, QuittingAbortsProxiedRequestsThatNeverGetAnAnswer) {
  support::testing::SilentServer hung;
  auto cat = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
  ASSERT_TRUE(cat) << cat.error();
  ASSERT_TRUE(shell.add_view("launcher", project_view("editor-1")));
  register_session("launcher",
                   core::LocalSession{"editor-1", "/p.ufo", url_of(hung.url()), std::nullopt,
                                      std::move(*cat), *support::TempDir::create("kavlo-exit-")});
  constexpr int kRequests = 10;
  std::vector<std::future<platform::SchemeResponse>> answers;
  for (int i = 0; i < kRequests; ++i) {
    answers.push_back(std::async(std::launch::async, [this, i] {
      return shell.request("editor-1", core::kEditorScheme,
                           {"GET", "kavlo-editor://localhost/api/" + std::to_string(i), {}, ""});
    }));
  }
  ASSERT_TRUE(eventually([&] { return hung.connections() == kRequests; }));

  const bool ended = quits_within(5s);
  EXPECT_TRUE(ended);
  // Let the transfers go either way, so that a failure here still ends.
  if (!ended) hung.close_all();
  ending.wait();
  for (auto& answer : answers) EXPECT_EQ(answer.get().status, 502);
}

}  // namespace
}  // namespace kavlo

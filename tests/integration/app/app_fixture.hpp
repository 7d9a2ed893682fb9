#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app/config.hpp"
#include "app/state.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/executor.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_test {

// An application on the headless desktop. The pool is emptied before the app goes away, since
// tasks refer to it.
class AppTest : public testing::Test {
 protected:
  void TearDown() override { pool.reset(); }

  // Waits until the condition holds, for at most a few seconds.
  template <typename Condition>
  static bool eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  platform::headless::HeadlessShell shell;
  app::Config config = *app::produce_config();
  std::optional<support::Executor> pool{std::in_place};
  app::App app{shell, config, *pool};
};

}  // namespace kavlo_test

#include "core/labels.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/page_events.hpp"

namespace kavlo {
namespace {

TEST(Labels, LauncherLabelIsLauncherOrLauncherDashDigits) {
  struct Case {
    const char* label;
    bool launcher;
  };
  const Case cases[] = {
      {"launcher", true},   {"launcher-1", true},   {"launcher-12", true},  {"launcher-007", true},
      {"launcher-", false}, {"launcher-1a", false}, {"Launcher", false},    {"launcher2", false},
      {"launcherx", false}, {"launcher--1", false}, {"launcher-１", false}, {"", false},
      {"editor-1", false},  {"launcher-1 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::is_launcher_label(c.label), c.launcher) << c.label;
}

TEST(Config, StagingNeedsTheWholeSuffix) {
  EXPECT_TRUE(core::is_staging("app.kavlo.local.staging"));
  EXPECT_TRUE(core::is_staging(".staging"));
  EXPECT_FALSE(core::is_staging("staging"));
  EXPECT_FALSE(core::is_staging("app.kavlo.local.prototype"));
  EXPECT_FALSE(core::is_staging(core::produce_config()->identifier));
}

TEST(Config, LauncherWindowIsTheOnlyConfiguredWindow) {
  auto config = core::produce_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->launcher_window.label, "launcher");
  EXPECT_EQ(config->launcher_window.url, "index.html");
  EXPECT_EQ(config->launcher_window.title, "kavlo.app");
  EXPECT_EQ(config->launcher_window.size.width, 1100);
  EXPECT_EQ(config->launcher_window.size.height, 760);
  EXPECT_EQ(config->updater.pubkey.size(), 152u);
  EXPECT_TRUE(config->updater.endpoint.ends_with("/downloads/desktop/beta/latest.json"));
}

TEST(PageEvents, DetailIsJson) {
  EXPECT_EQ(core::page_event_script("project-closed", nullptr),
            "window.dispatchEvent(new CustomEvent('project-closed',{detail:null}))");
  EXPECT_EQ(
      core::page_event_script("family-created", "/a/\"b\".designspace"),
      R"(window.dispatchEvent(new CustomEvent('family-created',{detail:"/a/\"b\".designspace"})))");
}

}  // namespace
}  // namespace kavlo

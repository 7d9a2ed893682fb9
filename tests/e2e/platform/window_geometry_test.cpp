// Saved window geometry fitted to the screen it comes back on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/window_state.hpp"

namespace kavlo::gtk_e2e {
namespace {

using platform::gtk::fitted;
using platform::gtk::ScreenArea;
using platform::gtk::WindowGeometry;

TEST(WindowGeometry, ASavedGeometryIsFittedToTheScreen) {
  // The usable area runs from y 27 to 1000 and from x 0 to 1600.
  const ScreenArea screen{0, 27, 1600, 973};  // a panel above the work area
  struct Case {
    std::string what;
    WindowGeometry saved;
    ScreenArea area;
    WindowGeometry restored;
  };
  // Sizes are cut to the area and positions moved so that the whole window lies inside. For the
  // window beyond the edges, 1200 + 800 passes 1600, so x becomes 800, and 900 + 600 passes 1000,
  // so y becomes 400. A window cut to the full width of 1600 can only sit at x 0. An empty area
  // changes nothing.
  const std::vector<Case> cases = {
      {"fits as it is", {1100, 760, 100, 80, false}, screen, {1100, 760, 100, 80, false}},
      {"saved at a smaller scale: twice the screen",
       {3200, 1900, 0, 0, true},
       screen,
       {1600, 973, 0, 27, true}},
      {"wider only", {2000, 700, 300, 100, false}, screen, {1600, 700, 0, 100, false}},
      {"partly beyond the right and lower edges",
       {800, 600, 1200, 900, false},
       screen,
       {800, 600, 800, 400, false}},
      {"above and left of the area", {800, 600, -50, 0, false}, screen, {800, 600, 0, 27, false}},
      {"a second monitor to the right",
       {1000, 700, 1700, 50, false},
       {1600, 0, 1280, 1024},
       {1000, 700, 1700, 50, false}},
      {"no area known: left as saved", {5000, 5000, -9, -9, false}, {}, {5000, 5000, -9, -9, false}},
  };
  for (const auto& c : cases) {
    const WindowGeometry got = fitted(c.saved, c.area);
    // Comparing lists of numbers makes a mismatch print all five values; the maximized flag counts
    // as 0 or 1.
    EXPECT_EQ((std::vector<int>{got.width, got.height, got.x, got.y, got.maximized}),
              (std::vector<int>{c.restored.width, c.restored.height, c.restored.x, c.restored.y,
                                c.restored.maximized}))
        << c.what;
  }
}

}  // namespace
}  // namespace kavlo::gtk_e2e

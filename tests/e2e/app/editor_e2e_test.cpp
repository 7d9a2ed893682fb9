// The editor page in the real app with real input: a glyph opened from the overview and a contour
// drawn on its canvas with the Pen by the X pointer, the native Edit menu's Undo and Redo, and the
// project closed; on disk the glyph's .glif holds the contour and nothing else in the UFO changed.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kavlo_process.hpp"
#include "support/files.hpp"
#include "tree_snapshot.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using e2e::Json;
using e2e::KavloProcess;
using e2e::run_tool;
using e2e::script_true;

// Generous: the page and the runtime share two busy cores with other tests.
constexpr auto kSlow = std::chrono::seconds(60);

struct GlifPoint {
  double x;
  double y;
  std::string type;
};

// The points of a .glif's contours, in order, each contour apart.
std::vector<std::vector<GlifPoint>> contours_of(const std::string& glif) {
  static const std::regex kPoint(R"re(<point x="(-?[0-9.]+)" y="(-?[0-9.]+)"(?: type="(\w+)")?)re");
  std::vector<std::vector<GlifPoint>> contours;
  std::istringstream lines(glif);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<contour") != std::string::npos) contours.emplace_back();
    std::smatch found;
    if (!contours.empty() && std::regex_search(line, found, kPoint)) {
      contours.back().push_back({std::stod(found[1]), std::stod(found[2]),
                                 found[3].matched ? found[3].str() : "offcurve"});
    }
  }
  return contours;
}

std::string text_of(const fs::path& file) {
  auto text = support::read_file(file);
  return text ? *text : std::string();
}

struct ScreenPoint {
  int x;
  int y;
};

// Where the window shows the page's (0, 0) on the screen, found by moving the pointer over the
// window and reading where the page saw it: the window manager's frame and the menu bar above
// the page are then accounted for whatever their size.
std::optional<ScreenPoint> page_origin(KavloProcess& kavlo, const std::string& editor,
                                       const std::string& window) {
  std::map<std::string, int> geometry;
  std::istringstream lines(run_tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(lines, line);) {
    if (auto equals = line.find('='); equals != std::string::npos) {
      geometry[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
  }
  const ScreenPoint centre{geometry["X"] + geometry["WIDTH"] / 2,
                           geometry["Y"] + geometry["HEIGHT"] / 2};
  kavlo.eval(editor,
             "window.__pointer = null; window.addEventListener('pointermove', e => "
             "window.__pointer = [e.clientX, e.clientY], true); true");
  // The pointer may already rest on the centre, where moving it again sends nothing.
  for (const ScreenPoint& at : {ScreenPoint{centre.x - 9, centre.y - 9}, centre}) {
    kavlo.eval(editor, "window.__pointer = null, true");
    run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(at.x),
              std::to_string(at.y)});
    if (!script_true(kavlo, editor, "window.__pointer !== null")) return std::nullopt;
  }
  const Json seen = kavlo.eval(editor, "window.__pointer")["value"];
  return ScreenPoint{centre.x - static_cast<int>(std::lround(seen[0].get<double>())),
                     centre.y - static_cast<int>(std::lround(seen[1].get<double>()))};
}

// The canvas' place in the page and how it shows the glyph: screen pixels per font unit and the
// page position of the glyph's origin.
struct CanvasView {
  double left;
  double top;
  double scale;
};

// Read after two animation frames, so that a view still being fitted shows as a change.
Json canvas_view_after_frames(KavloProcess& kavlo, const std::string& editor) {
  return kavlo.eval(editor, R"(
    new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => {
      const canvas = document.getElementById('glyph-canvas');
      const rect = canvas.getBoundingClientRect();
      const view = JSON.parse(canvas.dataset.view);
      done([rect.left + view.x, rect.top + view.y, view.scale]);
    }))))")
      .value("value", Json());
}

std::string glyph_property(KavloProcess& kavlo, const std::string& editor,
                           const std::string& name) {
  return kavlo.eval(editor, "document.querySelector('#properties [name=\"" + name + "\"]').value")
      .value("value", "");
}

TEST(EditorE2E, AContourDrawnWithThePenIsOnDiskAfterUndoRedoAndClose) {
  auto home = e2e::new_home();
  const fs::path ufo = home.path() / "Edit.ufo";
  fs::copy(fs::path(KAVLO_FONT_FIXTURES) / "Edit.ufo", ufo, fs::copy_options::recursive);
  const auto before = support::testing::snapshot(ufo);
  const fs::path glif = ufo / "glyphs" / "space.glif";
  const auto on_disk = [&] { return contours_of(text_of(glif)); };

  KavloProcess kavlo({home.path(), {}});
  ASSERT_TRUE(e2e::page_ready(kavlo));
  kavlo.request({{"op", "panel"}, {"answer", ufo.string()}});
  kavlo.eval("launcher", "document.getElementById('open-project').click(), true");
  ASSERT_TRUE(kavlo.wait_for([&] { return e2e::editor_view(kavlo).has_value(); }, kSlow))
      << kavlo.state().dump();
  const std::string editor = *e2e::editor_view(kavlo);
  ASSERT_TRUE(script_true(kavlo, editor, "document.body.dataset.ready === 'true'", kSlow));

  const std::string window = e2e::window_titled(kavlo, "Edit.ufo — kavlo");
  ASSERT_FALSE(window.empty()) << kavlo.state().dump();
  run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", window});
  const auto origin = page_origin(kavlo, editor, window);
  ASSERT_TRUE(origin) << "the page saw no pointer";

  // A double-click on the glyph's cell in the overview opens it.
  const std::string cell = "document.querySelector('#overview .cell[data-name=\"space\"]')";
  ASSERT_TRUE(script_true(kavlo, editor, "!!" + cell));
  const Json box = kavlo.eval(editor, "(() => { const r = " + cell +
                                          ".getBoundingClientRect();"
                                          " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                       ["value"];
  run_tool({"/usr/bin/xdotool", "mousemove", "--sync",
            std::to_string(origin->x + static_cast<int>(std::lround(box[0].get<double>()))),
            std::to_string(origin->y + static_cast<int>(std::lround(box[1].get<double>()))),
            "click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(script_true(kavlo, editor,
                          "document.getElementById('glyph-title').textContent === 'space' && "
                          "!!document.getElementById('glyph-canvas').dataset.view"));
  ASSERT_TRUE(e2e::menu_enabled(kavlo, "editor:Pen"));
  kavlo.request({{"op", "menu"}, {"id", "editor:Pen"}});
  ASSERT_TRUE(script_true(kavlo, editor,
                          "document.querySelector('#tools [data-tool=\"Pen\"]')"
                          ".getAttribute('aria-pressed') === 'true'"));

  // The glyph is fitted to the canvas a frame after it opens; the view is read once it holds.
  Json seen = canvas_view_after_frames(kavlo, editor);
  ASSERT_TRUE(kavlo.wait_for([&] {
    const Json again = canvas_view_after_frames(kavlo, editor);
    const bool settled = again.is_array() && again == seen;
    seen = again;
    return settled;
  })) << seen.dump();
  const CanvasView view{seen[0].get<double>(), seen[1].get<double>(), seen[2].get<double>()};
  // A pointer on a whole pixel lands within a pixel's worth of font units of the point aimed at.
  const double slack = 1 / view.scale + 1;
  const auto near = [&](double a, double b) { return std::abs(a - b) <= slack; };

  // A triangle, clicked corner by corner and closed on its first point.
  const std::vector<std::pair<double, double>> corners = {{20, 0}, {220, 0}, {120, 300}};
  for (std::size_t i = 0; i <= corners.size(); ++i) {
    const double x = corners[i % corners.size()].first;
    const double y = corners[i % corners.size()].second;
    const int screen_x = origin->x + static_cast<int>(std::lround(view.left + x * view.scale));
    const int screen_y = origin->y + static_cast<int>(std::lround(view.top - y * view.scale));
    run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(screen_x),
              std::to_string(screen_y), "click", "1"});
    // Each click selects the point it made; the closing click leaves nothing selected.
    const bool closing = i == corners.size();
    EXPECT_TRUE(kavlo.wait_for([&] {
      const std::string shown_x = glyph_property(kavlo, editor, "x");
      if (closing) return shown_x.empty();
      return !shown_x.empty() && near(std::stod(shown_x), x) &&
             near(std::stod(glyph_property(kavlo, editor, "y")), y);
    })) << "click " << i << ": x " << glyph_property(kavlo, editor, "x");
  }

  const auto closed_triangle = [&] {
    const auto contours = on_disk();
    if (contours.size() != 1 || contours[0].size() != corners.size()) return false;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const GlifPoint& p = contours[0][i];
      if (p.type != "line" || !near(p.x, corners[i].first) || !near(p.y, corners[i].second)) {
        return false;
      }
    }
    return true;
  };
  // An open contour starts with a "move" point.
  const auto open_path = [&] {
    const auto contours = on_disk();
    return contours.size() == 1 && contours[0].size() == corners.size() &&
           contours[0][0].type == "move";
  };
  ASSERT_TRUE(kavlo.wait_for(closed_triangle, kSlow)) << text_of(glif);

  // Undo takes the closing click back; Redo closes the contour again. Both come from the native
  // menu, which the page keeps enabled only while there is something to take back or redo.
  ASSERT_TRUE(e2e::menu_enabled(kavlo, "editor:Undo"));
  kavlo.request({{"op", "menu"}, {"id", "editor:Undo"}});
  EXPECT_TRUE(kavlo.wait_for(open_path, kSlow)) << text_of(glif);
  ASSERT_TRUE(e2e::menu_enabled(kavlo, "editor:Redo"));
  kavlo.request({{"op", "menu"}, {"id", "editor:Redo"}});
  EXPECT_TRUE(kavlo.wait_for(closed_triangle, kSlow)) << text_of(glif);

  ASSERT_TRUE(e2e::menu_enabled(kavlo, "editor:Close Project"));
  kavlo.request({{"op", "menu"}, {"id", "editor:Close Project"}});
  ASSERT_TRUE(kavlo.wait_for([&] { return !e2e::editor_view(kavlo).has_value(); }, kSlow))
      << kavlo.state().dump();

  EXPECT_TRUE(closed_triangle()) << text_of(glif);
  // Every other file and folder is as it was, byte for byte, and none came or went.
  auto after = support::testing::snapshot(ufo);
  auto unchanged = before;
  after.erase("glyphs/space.glif");
  unchanged.erase("glyphs/space.glif");
  EXPECT_EQ(after, unchanged);
}

}  // namespace
}  // namespace kavlo

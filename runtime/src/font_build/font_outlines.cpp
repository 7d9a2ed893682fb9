/*
 * Converts glyph contours into paths of lines, quadratics and cubics, flattens components into
 * them, and converts whole paths to one curve type. A segment stores its controls and its end; its
 * start is the end of the one before, so the code walking a path carries the previous point along.
 * The number of controls tells the kind: none is a line, one a quadratic, two a cubic. decompose
 * resolves each glyph after the glyphs it is composed of, and to_cubics and to_quadratics then
 * work on single paths.
 */
#include "font_build/font_outlines.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace kavlo_local::font_outlines {

namespace {

using font_model::PointType;

Vec vec(const font_model::Point& point) { return {point.x, point.y}; }
Vec mid(Vec a, Vec b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
Vec lerp(Vec a, Vec b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
bool same(Vec a, Vec b) { return a.x == b.x && a.y == b.y; }

// Between two neighbouring controls lies an implied on-curve point at their middle: controls A and
// B before E give A to mid(A, B), then B to E. No controls give a line.
void add_quadratic_run(Path& path, const std::vector<Vec>& offs, Vec end) {
  for (size_t i = 0; i + 1 < offs.size(); ++i) {
    path.segments.push_back({{offs[i]}, mid(offs[i], offs[i + 1])});
  }
  if (offs.empty()) {
    path.segments.push_back({{}, end});
  } else {
    path.segments.push_back({{offs.back()}, end});
  }
}

// More than two controls before a curve point make a chain of cubics whose joins lie on the
// lines between neighbouring controls, evenly spread, so the chain stays smooth.
void add_cubic_run(Path& path, const std::vector<Vec>& offs, Vec end) {
  if (offs.size() < 2) return add_quadratic_run(path, offs, end);
  size_t n = offs.size();
  Vec first = offs[0];
  std::optional<Vec> second;
  for (size_t i = 2; i <= n; ++i) {
    // Sets how many parts the line between two neighbouring controls is cut into: two for the
    // first and last line, three for those between. The cuts become controls, and each join is the
    // middle of two of them. In total n controls make n - 1 cubics, so four controls give three.
    size_t divisions = std::min({i, size_t{3}, n - i + 2});
    for (size_t j = 1; j < divisions; ++j) {
      Vec between = lerp(offs[i - 2], offs[i - 1], static_cast<double>(j) / divisions);
      if (!second) {
        second = between;
      } else {
        path.segments.push_back({{first, *second}, mid(*second, between)});
        first = between;
        second.reset();
      }
    }
  }
  // With exactly two controls no join has been pushed, and this is simply the cubic they describe;
  // the value in `second` goes unused.
  path.segments.push_back({{first, offs[n - 1]}, end});
}

std::optional<Path> path_of(const font_model::Contour& contour) {
  const auto& points = contour.points;
  if (points.empty()) return {};
  Path path;
  std::vector<font_model::Point> sequence;
  // A leading move point marks an open contour, which is read in order. Any other contour is
  // closed and has to be rotated to begin at an on-curve point.
  if (points.front().type == PointType::kMove) {
    path.start = vec(points.front());
    sequence.assign(points.begin() + 1, points.end());
  } else {
    auto on_curve = std::find_if(points.begin(), points.end(), [](const font_model::Point& point) {
      return point.type != PointType::kOffCurve;
    });
    if (on_curve == points.end()) {
      // Only off-curve points: a closed quadratic spline with implied on-curve midpoints.
      if (points.size() < 2) return {};
      path.start = mid(vec(points.back()), vec(points.front()));
      std::vector<Vec> offs;
      for (const auto& point : points) offs.push_back(vec(point));
      // Repeating the first control makes the run produce the implied point between the last and
      // first controls. For A, B, C the segments end at mid(A, B), mid(B, C) and mid(C, A),
      // followed by the surplus one removed below.
      offs.push_back(vec(points.front()));
      add_quadratic_run(path, offs, path.start);
      path.segments.pop_back();  // the run's close repeats its first control
      path.segments.back().end = path.start;
      return path;
    }
    path.start = vec(*on_curve);
    sequence.assign(on_curve + 1, points.end());
    // The range includes the starting point itself, which closes the contour: off1, on1, off2, on2
    // starts at on1 and runs off2, on2, off1, on1.
    sequence.insert(sequence.end(), points.begin(), on_curve + 1);
  }
  std::vector<Vec> offs;
  for (const auto& point : sequence) {
    if (point.type == PointType::kOffCurve) {
      offs.push_back(vec(point));
      continue;
    }
    // The type of the on-curve point decides how the controls collected before it are read.
    if (point.type == PointType::kQCurve) {
      add_quadratic_run(path, offs, vec(point));
    } else {
      add_cubic_run(path, offs, vec(point));
    }
    offs.clear();
  }
  // A lone move point draws nothing and gives no path.
  if (path.segments.empty()) return {};
  return path;
}

Vec apply(const font_model::Component& c, Vec p) {
  return {c.xx * p.x + c.yx * p.y + c.dx, c.xy * p.x + c.yy * p.y + c.dy};
}

}  // namespace

Path reversed(Path path) {
  if (path.segments.empty()) return path;
  // The closing line may be implied. It has to be made explicit first, or the reversed path would
  // take a different edge as its closing one.
  if (!same(path.segments.back().end, path.start)) path.segments.push_back({{}, path.start});
  Path out{path.start, {}};
  for (size_t i = path.segments.size(); i-- > 0;) {
    Segment segment = path.segments[i];
    std::reverse(segment.controls.begin(), segment.controls.end());
    // Walking backwards, each segment ends where it used to begin. S to A, A to B, B to S becomes
    // S to B, B to A, A to S, with the start unchanged.
    segment.end = i == 0 ? path.start : path.segments[i - 1].end;
    out.segments.push_back(std::move(segment));
  }
  return out;
}

namespace {

// Components that flip the outline also flip its direction; reversing keeps the winding.
Path transformed(const Path& path, const font_model::Component& component) {
  Path out{apply(component, path.start), {}};
  for (const auto& segment : path.segments) {
    Segment moved{{}, apply(component, segment.end)};
    for (Vec control : segment.controls) moved.controls.push_back(apply(component, control));
    out.segments.push_back(std::move(moved));
  }
  // A negative determinant means a mirror image: xx = -1 with yy = 1 gives -1, while turning by
  // 180 degrees gives 1 and keeps the direction.
  bool flips = component.xx * component.yy - component.xy * component.yx < 0;
  return flips ? reversed(std::move(out)) : out;
}

// Counts the start, every control and every end, so a path that returns explicitly to its start
// counts that point twice.
size_t point_count(const Outline& outline) {
  size_t count = 0;
  for (const auto& path : outline) {
    count += 1;
    for (const auto& segment : path.segments) count += segment.controls.size() + 1;
  }
  return count;
}

// Font files store coordinates in 16 bits; anything beyond (or not a number) cannot be written,
// and must not reach the integer conversions of the writers.
bool within_coordinate_limit(const Outline& outline) {
  constexpr double kCoordinateLimit = 32767;
  // Written as "is within" because comparisons with NaN are false, so a NaN coordinate fails the
  // test.
  auto fits = [&](Vec p) {
    return std::fabs(p.x) <= kCoordinateLimit && std::fabs(p.y) <= kCoordinateLimit;
  };
  for (const auto& path : outline) {
    if (!fits(path.start)) return false;
    for (const auto& segment : path.segments) {
      if (!fits(segment.end)) return false;
      for (Vec control : segment.controls) {
        if (!fits(control)) return false;
      }
    }
  }
  return true;
}

}  // namespace

support::Result<std::vector<Outline>> decompose(const std::vector<font_model::Glyph>& glyphs,
                                                size_t max_points) {
  std::map<std::string, size_t> index;
  // emplace keeps the first entry, so with duplicate names components refer to the earliest glyph.
  for (size_t i = 0; i < glyphs.size(); ++i) index.emplace(glyphs[i].name, i);
  auto base_of = [&](const font_model::Component& component) -> std::optional<size_t> {
    auto found = index.find(component.base);
    if (found == index.end()) return {};
    return found->second;
  };

  enum class State { kUnvisited, kVisiting, kDone };
  std::vector<State> states(glyphs.size(), State::kUnvisited);
  std::vector<Outline> outlines(glyphs.size());
  // An explicit stack of (glyph, next component), so deep component chains cannot exhaust the
  // call stack.
  std::vector<std::pair<size_t, size_t>> stack;
  for (size_t root = 0; root < glyphs.size(); ++root) {
    if (states[root] == State::kDone) continue;
    states[root] = State::kVisiting;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      // These references point into the stack and dangle after a push. That is why `next` is
      // advanced before the push and the loop then starts afresh.
      auto& [current, next] = stack.back();
      const font_model::Glyph& glyph = glyphs[current];
      if (next < glyph.components.size()) {
        auto base = base_of(glyph.components[next++]);
        // A component whose base does not exist is skipped, here and again when the outline is put
        // together.
        if (!base || states[*base] == State::kDone) continue;
        // A base still being visited is further down the stack or is this very glyph, so following
        // it would never end.
        if (states[*base] == State::kVisiting) {
          return support::fail("The components of glyph \"" + glyph.name + "\" refer to it.");
        }
        states[*base] = State::kVisiting;
        stack.push_back({*base, 0});
        continue;
      }
      // Reached once all existing bases are done, so their outlines are complete and already
      // flattened.
      Outline outline;
      for (const auto& contour : glyph.contours) {
        if (auto path = path_of(contour)) outline.push_back(std::move(*path));
      }
      for (const auto& component : glyph.components) {
        auto base = base_of(component);
        if (!base) continue;
        for (const auto& path : outlines[*base]) outline.push_back(transformed(path, component));
      }
      if (!within_coordinate_limit(outline)) {
        return support::fail("Glyph \"" + glyph.name +
                             "\" reaches beyond the coordinates a font can hold.");
      }
      // Checked for every glyph before its outline is stored, so composites that keep doubling one
      // another stop at the first one over the limit instead of growing exponentially.
      if (point_count(outline) > max_points) {
        return support::fail("Glyph \"" + glyph.name + "\" has more than " +
                             std::to_string(max_points) + " points.");
      }
      outlines[current] = std::move(outline);
      states[current] = State::kDone;
      stack.pop_back();
    }
  }
  return outlines;
}

Path to_cubics(const Path& path) {
  Path out{path.start, {}};
  Vec previous = path.start;
  for (const auto& segment : path.segments) {
    // Raising the degree is exact: each cubic control lies two thirds of the way from an end to
    // the quadratic control. From (0,0) via (3,3) to (6,0) the controls are (2,2) and (4,2).
    if (segment.controls.size() == 1) {
      Vec control = segment.controls[0];
      out.segments.push_back(
          {{lerp(previous, control, 2.0 / 3), lerp(segment.end, control, 2.0 / 3)}, segment.end});
    } else {
      out.segments.push_back(segment);
    }
    previous = segment.end;
  }
  return out;
}

namespace {

Vec cubic_at(const Vec p[4], double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
          a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

Vec quadratic_at(Vec p0, Vec q, Vec p2, double t) {
  double u = 1 - t;
  return {u * u * p0.x + 2 * u * t * q.x + t * t * p2.x,
          u * u * p0.y + 2 * u * t * q.y + t * t * p2.y};
}

constexpr int kErrorSamples = 16;
constexpr int kMaxSplitDepth = 12;

// One quadratic for the cubic when it stays close enough, else the two halves' quadratics.
void approximate(const Vec p[4], double tolerance, int depth, std::vector<Segment>& out) {
  // The average of the control points that the two ends suggest, (3 * p1 - p0) / 2 and (3 * p2 -
  // p3) / 2. It recovers the original exactly when the cubic is a raised quadratic: for x values
  // 0, 2, 4, 6 it gives 12 / 4 = 3.
  Vec q{(3 * (p[1].x + p[2].x) - p[0].x - p[3].x) / 4,
        (3 * (p[1].y + p[2].y) - p[0].y - p[3].y) / 4};
  double error = 0;
  // The ends are left out because both curves share them.
  for (int i = 1; i < kErrorSamples; ++i) {
    double t = static_cast<double>(i) / kErrorSamples;
    Vec a = cubic_at(p, t), b = quadratic_at(p[0], q, p[3], t);
    error = std::max(error, std::hypot(a.x - b.x, a.y - b.y));
  }
  // The depth limit ends the recursion even when the tolerance is never met, with at most 4096
  // quadratics for one cubic.
  if (error <= tolerance || depth >= kMaxSplitDepth) {
    out.push_back({{q}, p[3]});
    return;
  }
  // Repeated midpoints split the cubic at t = 0.5 into two cubics that together trace the same
  // curve and share `middle`.
  Vec ab = mid(p[0], p[1]), bc = mid(p[1], p[2]), cd = mid(p[2], p[3]);
  Vec abc = mid(ab, bc), bcd = mid(bc, cd), middle = mid(abc, bcd);
  const Vec left[4] = {p[0], ab, abc, middle};
  const Vec right[4] = {middle, bcd, cd, p[3]};
  // The left half goes first so that the segments are appended in path order.
  approximate(left, tolerance, depth + 1, out);
  approximate(right, tolerance, depth + 1, out);
}

}  // namespace

Path to_quadratics(const Path& path, double tolerance) {
  Path out{path.start, {}};
  Vec previous = path.start;
  for (const auto& segment : path.segments) {
    // Lines and quadratics pass through unchanged; only cubics are approximated, within a
    // tolerance measured in the path's own units.
    if (segment.controls.size() == 2) {
      const Vec cubic[4] = {previous, segment.controls[0], segment.controls[1], segment.end};
      approximate(cubic, tolerance, 0, out.segments);
    } else {
      out.segments.push_back(segment);
    }
    previous = segment.end;
  }
  return out;
}

}  // namespace kavlo_local::font_outlines

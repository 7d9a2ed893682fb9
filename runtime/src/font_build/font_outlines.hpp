#pragma once

// Glyph outlines as font compilers need them: every contour of the model turned into a closed path
// of line, quadratic and cubic segments, with components drawn in through their transformations.

#include <string>
#include <vector>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::font_outlines {

struct Vec {
  double x = 0;
  double y = 0;
};

// A line (no controls), a quadratic (one control) or a cubic (two controls) ending at `end`.
struct Segment {
  std::vector<Vec> controls;
  Vec end;
};

// A contour from `start`; fonts close it back to `start` with a line when the last segment
// ends elsewhere.
struct Path {
  Vec start;
  std::vector<Segment> segments;
};

using Outline = std::vector<Path>;

// The outline of each glyph, in the same order, with components decomposed recursively.
// Components naming a missing glyph are left out; a component cycle is an error, and so is a
// glyph of more than `max_points` points.
support::Result<std::vector<Outline>> decompose(const std::vector<font_model::Glyph>& glyphs,
                                                size_t max_points);

// The same contour drawn the other way round.
Path reversed(Path path);

// The path with quadratics raised exactly to cubics.
Path to_cubics(const Path& path);

// The path with cubics approximated by quadratics that stay within `tolerance` of them.
Path to_quadratics(const Path& path, double tolerance);

}  // namespace kavlo_local::font_outlines

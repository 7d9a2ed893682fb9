#pragma once

// Fonts between masters: each master is a point of the design space, and a font anywhere in it
// is the masters' weighted sum, the weights those of the standard variation model (each master
// a delta over the masters before it, felt within its region of the normalised space). With two
// masters on an axis this is linear interpolation; with more it is piecewise linear.

#include <map>
#include <string>
#include <vector>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::interpolation {

// An axis in design coordinates (after the designspace's map).
struct Axis {
  std::string name;
  double minimum = 0;
  double default_value = 0;
  double maximum = 0;
};

// Design coordinates by axis name; an axis left out is at its default.
using Location = std::map<std::string, double>;

struct Master {
  std::string name;  // for messages
  const font_model::Font* font = nullptr;
  Location location;
  // A sparse master (a layer of a UFO) gives glyphs only: the UFO's info and kerning belong to
  // the UFO's own master.
  bool sparse = false;
};

// Each master's weight at `location`, from the model over the masters `present` (indices into
// `masters`, one of them at the default location). A location outside the axes is clamped.
// Weights sum to 1.
std::vector<double> weights(const std::vector<Axis>& axes, const std::vector<Master>& masters,
                            const std::vector<size_t>& present, const Location& location);

// The font at `location`. The master at `default_master`, which must sit at the default
// location, gives what does not interpolate (glyph set and order, code points, groups,
// features, names); outlines, advances, anchors, component placements, kerning and the
// numeric metrics of the font info are interpolated. A glyph whose masters differ in
// structure is refused by name.
support::Result<font_model::Font> instance(const std::vector<Axis>& axes,
                                           const std::vector<Master>& masters,
                                           size_t default_master, const Location& location);

}  // namespace kavlo_local::interpolation

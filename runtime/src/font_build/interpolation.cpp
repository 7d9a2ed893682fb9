/*
 * Computes the font at a design location as a weighted sum of masters. For every glyph of the
 * default master, instance finds its namesakes, refuses those that differ in structure, and blends
 * the rest with the weights for that particular set of masters. Those weights come from
 * normalising the locations, ordering the masters, cutting their regions against each other and
 * writing each delta as a combination of masters, so one list of weights serves coordinates,
 * advances and kerning alike. Weight lists are indexed by the full list of masters, whichever of
 * them took part.
 */
#include "font_build/interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

namespace kavlo_local::interpolation {

namespace {

using font_model::Font;
using font_model::Glyph;

// A normalised location: one value in [-1, 1] per axis, 0 at the default.
using Normal = std::vector<double>;

// A tent along one axis: full effect at the peak, falling linearly to nothing at lower and upper.
struct Span {
  double lower = 0, peak = 0, upper = 0;
};
// Per axis; an axis without a span does not limit the region.
using Region = std::vector<std::optional<Span>>;

// Each side of the default is scaled by its own length. On an axis of 100 to 900 with its default
// at 400, 250 becomes -150 / 300 = -0.5 and 650 becomes 250 / 500 = 0.5.
Normal normalise(const std::vector<Axis>& axes, const Location& location) {
  Normal normal;
  for (const auto& axis : axes) {
    auto found = location.find(axis.name);
    double value = found == location.end() ? axis.default_value : found->second;
    value = std::clamp(value, std::min(axis.minimum, axis.default_value),
                       std::max(axis.maximum, axis.default_value));
    // An axis may have no room on one side of its default; the length is then 0, and the test
    // below gives 0 instead of dividing by it.
    double to_edge = value < axis.default_value ? axis.default_value - axis.minimum
                                                : axis.maximum - axis.default_value;
    normal.push_back(to_edge == 0 ? 0 : (value - axis.default_value) / to_edge);
  }
  return normal;
}

// How much a master whose region is `support` counts at `at` (OpenType's tent functions).
double scalar(const Normal& at, const Region& support) {
  double product = 1;
  for (size_t axis = 0; axis < support.size(); ++axis) {
    if (!support[axis]) continue;
    auto [lower, peak, upper] = *support[axis];
    // A span with its peak at 0, its ends out of order or its ends on both sides of 0 does not
    // limit the region, just like an axis without one.
    if (peak == 0 || lower > peak || peak > upper || (lower < 0 && upper > 0)) continue;
    double value = at[axis];
    // This has to come before the test of the edges: the outermost master has a span such as {0,
    // 1, 1}, and at 1 the next line would otherwise return 0 at its own peak.
    if (value == peak) continue;
    if (value <= lower || upper <= value) return 0;
    // With the span {0, 0.5, 1}, both 0.25 and 0.75 give 0.5. The factors of all axes multiply, so
    // one axis outside its span silences the master.
    product *= value < peak ? (value - lower) / (peak - lower) : (value - upper) / (peak - upper);
  }
  return product;
}

// The masters' order in the model: the default first, then by how many axes a master leaves
// its default on, those on an axis' own line first, then by axis, side and distance.
std::vector<size_t> model_order(const std::vector<Normal>& normals) {
  size_t axes = normals.empty() ? 0 : normals.front().size();
  // For each axis, the positions of the masters that leave the default on that axis alone, with
  // the default itself always among them.
  std::vector<std::set<double>> on_axis(axes, std::set<double>{0.0});
  for (const auto& normal : normals) {
    size_t off = 0, last = 0;
    for (size_t axis = 0; axis < axes; ++axis) {
      if (normal[axis] != 0) ++off, last = axis;
    }
    if (off == 1) on_axis[last].insert(normal[last]);
  }
  using Key = std::tuple<size_t, long, std::vector<size_t>, std::vector<int>, std::vector<double>>;
  // Tuples compare field by field, so the number of axes off the default decides first; the
  // default master has none and leads. The model needs this order because a master is cut and
  // reduced only by those before it.
  auto key = [&](const Normal& normal) {
    Key key;
    auto& [rank, on_point, order, signs, distances] = key;
    rank = 0;
    on_point = 0;
    for (size_t axis = 0; axis < axes; ++axis) {
      double value = normal[axis];
      if (value == 0) continue;
      ++rank;
      // Counted downwards so that more matches sort earlier. With masters at (1, 0) and (0, 1),
      // one at (1, 1) scores -2 and goes before one at (0.5, 1), which scores -1 if no master sits
      // at 0.5 on the first axis alone.
      if (on_axis[axis].count(value)) --on_point;
      order.push_back(axis);
      signs.push_back(value < 0 ? -1 : 1);
      distances.push_back(std::fabs(value));
    }
    return key;
  };
  std::vector<size_t> order(normals.size());
  // Indices are sorted rather than locations, so that weights can trace each place in the model
  // back to its master.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return key(normals[a]) < key(normals[b]); });
  return order;
}

// Each master's region, its tent split against the masters before it in the model's order.
std::vector<Region> supports(const std::vector<Normal>& sorted) {
  size_t axes = sorted.empty() ? 0 : sorted.front().size();
  std::vector<double> low(axes, 0), high(axes, 0);
  for (const auto& normal : sorted) {
    for (size_t axis = 0; axis < axes; ++axis) {
      low[axis] = std::min(low[axis], normal[axis]);
      high[axis] = std::max(high[axis], normal[axis]);
    }
  }
  std::vector<Region> regions;
  for (const auto& normal : sorted) {
    Region region(axes);
    for (size_t axis = 0; axis < axes; ++axis) {
      double value = normal[axis];
      // A region first reaches from the default to the furthest master on its side. An axis where
      // the master sits at 0 gets no span and stays unlimited.
      if (value > 0) region[axis] = Span{0, value, high[axis]};
      if (value < 0) region[axis] = Span{low[axis], value, 0};
    }
    regions.push_back(region);
  }
  for (size_t i = 0; i < regions.size(); ++i) {
    Region& region = regions[i];
    // Only the bounds of a span are ever cut, never its peak, so the peaks of earlier regions
    // still mark where their masters sit. With masters at 0.5 and 1 on one axis, the first keeps
    // {0, 0.5, 1} and the second is cut from {0, 1, 1} to {0.5, 1, 1}.
    for (size_t j = 0; j < i; ++j) {
      const Region& before = regions[j];
      // An earlier master matters only if both regions have spans on the same axes and its peak,
      // on each of them, equals this region's peak or lies strictly between its bounds.
      bool relevant = true;
      for (size_t axis = 0; axis < axes && relevant; ++axis) {
        if (before[axis] && !region[axis]) relevant = false;  // it varies an axis this does not
        if (!region[axis]) continue;
        if (!before[axis]) {
          relevant = false;
          continue;
        }
        double peak = before[axis]->peak;
        relevant = peak == region[axis]->peak ||
                   (region[axis]->lower < peak && peak < region[axis]->upper);
      }
      if (!relevant) continue;
      // Cut the region at the earlier master along the axes where that takes the most.
      double best = -1;
      std::vector<std::pair<size_t, Span>> cuts;
      for (size_t axis = 0; axis < axes; ++axis) {
        if (!before[axis]) continue;
        double value = before[axis]->peak;
        // The relevance test has shown that this region has a span wherever the earlier one does,
        // so the dereference needs no check of its own.
        Span span = *region[axis];
        double ratio = 0;
        if (value < span.peak) {
          // The ratio is the share of this side of the tent that stays between the peak and the
          // cut: peak 1, lower 0 and an earlier peak at 0.75 give 0.25. The axis with the largest
          // share is cut.
          ratio = (value - span.peak) / (span.lower - span.peak);
          span.lower = value;
        } else if (span.peak < value) {
          ratio = (value - span.peak) / (span.upper - span.peak);
          span.upper = value;
        } else {
          continue;
        }
        if (ratio > best) {
          cuts.clear();
          best = ratio;
        }
        // Axes that tie for the largest ratio are all cut, which treats a diagonal master alike on
        // each of them.
        if (ratio == best) cuts.emplace_back(axis, span);
      }
      // Cuts wait until every axis has been measured, so all ratios refer to the same region; the
      // next earlier master then meets the trimmed one.
      for (const auto& [axis, span] : cuts) region[axis] = span;
    }
  }
  return regions;
}

// What two masters of a glyph must share to interpolate: contours with on- and off-curve points
// in the same places, and the same components. The text names the first difference.
std::optional<std::string> difference(const Glyph& a, const Glyph& b) {
  // Points and components are compared by position, so the same components in another order count
  // as a difference. Kinds of on-curve point are not told apart; blend keeps those of the base
  // glyph.
  if (a.contours.size() != b.contours.size()) return "number of contours";
  for (size_t c = 0; c < a.contours.size(); ++c) {
    const auto& pa = a.contours[c].points;
    const auto& pb = b.contours[c].points;
    if (pa.size() != pb.size()) return "points of contour " + std::to_string(c + 1);
    for (size_t p = 0; p < pa.size(); ++p) {
      bool a_on = pa[p].type != font_model::PointType::kOffCurve;
      bool b_on = pb[p].type != font_model::PointType::kOffCurve;
      if (a_on != b_on) return "points of contour " + std::to_string(c + 1);
    }
  }
  if (a.components.size() != b.components.size()) return "components";
  for (size_t c = 0; c < a.components.size(); ++c) {
    if (a.components[c].base != b.components[c].base) return "components";
  }
  return std::nullopt;
}

// Borrows a glyph from a master's font, which has to outlive the blend.
struct Weighted {
  const Glyph* glyph;
  double weight;
};

// Starts from a copy of the base, so whatever is not overwritten stays as the default master has
// it. Each part must have passed difference against the base, because contours, points and
// components are indexed in all parts without bounds checks. Advances of 500 and 600 at weights
// 0.75 and 0.25 give 525.
Glyph blend(const Glyph& base, const std::vector<Weighted>& parts) {
  Glyph glyph = base;
  auto each = [&](auto get) {
    double total = 0;
    for (const auto& part : parts) total += part.weight * get(*part.glyph);
    return total;
  };
  glyph.advance = each([](const Glyph& g) { return g.advance; });
  if (glyph.height) {
    glyph.height = each([](const Glyph& g) { return g.height.value_or(0); });
  }
  for (size_t c = 0; c < glyph.contours.size(); ++c) {
    for (size_t p = 0; p < glyph.contours[c].points.size(); ++p) {
      auto& point = glyph.contours[c].points[p];
      point.x = each([&](const Glyph& g) { return g.contours[c].points[p].x; });
      point.y = each([&](const Glyph& g) { return g.contours[c].points[p].y; });
    }
  }
  for (size_t c = 0; c < glyph.components.size(); ++c) {
    auto& component = glyph.components[c];
    for (double font_model::Component::*field :
         {&font_model::Component::xx, &font_model::Component::xy, &font_model::Component::yx,
          &font_model::Component::yy, &font_model::Component::dx, &font_model::Component::dy}) {
      component.*field = each([&](const Glyph& g) { return g.components[c].*field; });
    }
  }
  // Anchors travel by name; one that some master lacks cannot be placed and is left out.
  std::vector<font_model::Anchor> anchors;
  // Only the parts passed in are asked, and instance leaves out masters of weight 0, so an anchor
  // missing from such a master is still placed. Anchors without a name cannot be matched and are
  // dropped.
  for (auto anchor : glyph.anchors) {
    if (!anchor.name) continue;
    double x = 0, y = 0;
    bool everywhere = true;
    for (const auto& part : parts) {
      auto found = std::find_if(part.glyph->anchors.begin(), part.glyph->anchors.end(),
                                [&](const font_model::Anchor& a) { return a.name == anchor.name; });
      if (found == part.glyph->anchors.end()) {
        everywhere = false;
        break;
      }
      x += part.weight * found->x;
      y += part.weight * found->y;
    }
    if (!everywhere) continue;
    anchor.x = x;
    anchor.y = y;
    anchors.push_back(std::move(anchor));
  }
  glyph.anchors = std::move(anchors);
  return glyph;
}

// fontinfo.plist keys that are measures of the design and so follow the masters.
constexpr const char* kInterpolatedInfo[] = {"ascender",
                                             "descender",
                                             "xHeight",
                                             "capHeight",
                                             "italicAngle",
                                             "openTypeHheaAscender",
                                             "openTypeHheaDescender",
                                             "openTypeHheaLineGap",
                                             "openTypeHheaCaretSlopeRise",
                                             "openTypeHheaCaretSlopeRun",
                                             "openTypeHheaCaretOffset",
                                             "openTypeOS2TypoAscender",
                                             "openTypeOS2TypoDescender",
                                             "openTypeOS2TypoLineGap",
                                             "openTypeOS2WinAscent",
                                             "openTypeOS2WinDescent",
                                             "openTypeOS2SubscriptXSize",
                                             "openTypeOS2SubscriptYSize",
                                             "openTypeOS2SubscriptXOffset",
                                             "openTypeOS2SubscriptYOffset",
                                             "openTypeOS2SuperscriptXSize",
                                             "openTypeOS2SuperscriptYSize",
                                             "openTypeOS2SuperscriptXOffset",
                                             "openTypeOS2SuperscriptYOffset",
                                             "openTypeOS2StrikeoutSize",
                                             "openTypeOS2StrikeoutPosition",
                                             "postscriptUnderlinePosition",
                                             "postscriptUnderlineThickness",
                                             "postscriptSlantAngle",
                                             "postscriptDefaultWidthX",
                                             "postscriptNominalWidthX"};

// The font arrives as a copy of the default master's. A key keeps that value when any contributing
// master lacks it or holds something other than a number; keys found only in other masters are not
// added.
void blend_info(Font& font, const std::vector<std::pair<const Font*, double>>& parts) {
  for (const char* key : kInterpolatedInfo) {
    auto own = font.info.find(key);
    if (own == font.info.end() || !own->is_number()) continue;
    double total = 0;
    bool everywhere = true;
    for (const auto& [master, weight] : parts) {
      auto found = master->info.find(key);
      if (found == master->info.end() || !found->is_number()) everywhere = false;
      if (everywhere) total += weight * found->get<double>();
    }
    if (!everywhere) continue;
    // A value stored as an integer stays one, rounded with halves away from zero: 712.5 becomes
    // 713.
    if (own->is_number_integer()) {
      *own = static_cast<int64_t>(std::lround(total));
    } else {
      *own = total;
    }
  }
  auto metric = [&](double font_model::Metrics::*field) {
    double total = 0;
    for (const auto& [master, weight] : parts) total += weight * (master->metrics.*field);
    font.metrics.*field = total;
  };
  for (auto field : {&font_model::Metrics::ascender, &font_model::Metrics::descender,
                     &font_model::Metrics::cap_height, &font_model::Metrics::x_height}) {
    metric(field);
  }
  // Pairs some master does not kern are 0 there.
  std::map<std::string, std::map<std::string, double>> kerning;
  for (const auto& [master, weight] : parts) {
    for (const auto& [first, seconds] : master->kerning) {
      for (const auto& [second, value] : seconds) kerning[first][second] += weight * value;
    }
  }
  // The result holds every pair that any contributing master kerns, including those the default
  // master lacks: -40 in one master at weight 0.5 and no entry elsewhere becomes -20.
  font.kerning = std::move(kerning);
}

}  // namespace

// The result has one entry per master, and those not in `present` stay at 0. One of the masters
// present must sit at the default: its region has no spans, so its delta applies in full
// everywhere and carries the others.
std::vector<double> weights(const std::vector<Axis>& axes, const std::vector<Master>& masters,
                            const std::vector<size_t>& present, const Location& location) {
  std::vector<Normal> normals;
  for (size_t index : present) normals.push_back(normalise(axes, masters[index].location));
  std::vector<size_t> order = model_order(normals);
  std::vector<Normal> sorted;
  for (size_t i : order) sorted.push_back(normals[i]);
  std::vector<Region> regions = supports(sorted);

  // Each model delta as a sum of masters: the master less what the deltas before it give there.
  std::vector<std::vector<double>> deltas;
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::vector<double> delta(masters.size(), 0);
    // `order` holds places in `present`, which in turn holds places in `masters`, so two steps
    // lead back to the master's own column.
    delta[present[order[i]]] = 1;
    for (size_t j = 0; j < i; ++j) {
      double weight = scalar(sorted[i], regions[j]);
      if (weight == 0) continue;
      for (size_t m = 0; m < delta.size(); ++m) delta[m] -= weight * deltas[j][m];
    }
    deltas.push_back(std::move(delta));
  }
  Normal at = normalise(axes, location);
  std::vector<double> result(masters.size(), 0);
  // Take masters at 0, 0.5 and 1 on one axis, with deltas (1, 0, 0), (-1, 1, 0) and (-1, 0, 1). At
  // 0.75 the regions give 1, 0.5 and 0.5, and the sum is (0, 0.5, 0.5): only the two neighbours
  // count.
  for (size_t i = 0; i < deltas.size(); ++i) {
    double weight = scalar(at, regions[i]);
    if (weight == 0) continue;
    for (size_t m = 0; m < result.size(); ++m) result[m] += weight * deltas[i][m];
  }
  return result;
}

// Stops at the first glyph whose masters differ, so a failure carries one message and no partial
// font.
support::Result<Font> instance(const std::vector<Axis>& axes, const std::vector<Master>& masters,
                               size_t default_master, const Location& location) {
  const Font& base = *masters[default_master].font;
  Font font = base;
  font.glyphs.clear();

  // Holds pointers into the masters' glyph lists. If a font repeats a glyph name, emplace keeps
  // the first.
  std::vector<std::map<std::string, const Glyph*>> by_name(masters.size());
  for (size_t m = 0; m < masters.size(); ++m) {
    for (const auto& glyph : masters[m].font->glyphs) by_name[m].emplace(glyph.name, &glyph);
  }
  std::vector<size_t> full;
  // The default master is kept even if marked sparse, because the model for info and kerning
  // cannot do without a master at the default.
  for (size_t m = 0; m < masters.size(); ++m) {
    if (!masters[m].sparse || m == default_master) full.push_back(m);
  }
  // Most glyphs are in the same masters, so the model of each set of masters is made once.
  std::map<std::vector<size_t>, std::vector<double>> models;
  // The reference returned stays valid while more models are added, since a std::map does not move
  // its entries.
  auto weights_of = [&](const std::vector<size_t>& present) -> const std::vector<double>& {
    auto found = models.find(present);
    if (found == models.end()) {
      found = models.emplace(present, weights(axes, masters, present, location)).first;
    }
    return found->second;
  };

  // Walking the default master's glyphs keeps its order and leaves out glyphs that only other
  // masters have.
  for (const auto& glyph : base.glyphs) {
    std::vector<size_t> present;
    for (size_t m = 0; m < masters.size(); ++m) {
      if (by_name[m].count(glyph.name)) present.push_back(m);
    }
    std::vector<Weighted> parts;
    const std::vector<double>& weight = weights_of(present);
    for (size_t m : present) {
      const Glyph& other = *by_name[m].at(glyph.name);
      // Structure is checked before the weight, so a mismatch is refused even where that master
      // would contribute nothing; whether a glyph can be built does not depend on the location.
      if (auto differs = difference(glyph, other)) {
        return support::fail("The glyph \"" + glyph.name +
                             "\" cannot be interpolated: the masters \"" +
                             masters[default_master].name + "\" and \"" + masters[m].name +
                             "\" differ in its " + *differs + ".");
      }
      if (weight[m] != 0) parts.push_back({&other, weight[m]});
    }
    font.glyphs.push_back(blend(glyph, parts));
  }

  std::vector<std::pair<const Font*, double>> parts;
  // Often this model is already there, made for the glyphs that occur in exactly these masters.
  const std::vector<double>& weight = weights_of(full);
  for (size_t m : full) {
    if (weight[m] != 0) parts.push_back({masters[m].font, weight[m]});
  }
  blend_info(font, parts);
  return font;
}

}  // namespace kavlo_local::interpolation

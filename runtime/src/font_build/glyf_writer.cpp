/*
 * Encodes each glyph outline as a TrueType glyph record and indexes the records by offset. A path
 * is reversed, turned into quadratics, rounded to the grid and stripped of implied points before
 * it is measured, so boxes and point counts describe what is stored. Records are joined in input
 * order, and the offsets are written last, because their width depends on the final size of the
 * glyf data.
 */
#include "font_build/glyf_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::glyf_writer {

namespace {

// Half a unit for the curve, at most half a unit more for rounding to the grid.
constexpr double kCurveTolerance = 0.5;
constexpr long kCoordinateLimit = 32767;

struct GridPoint {
  long x = 0, y = 0;
  bool on_curve = true;
};

using Contour = std::vector<GridPoint>;

GridPoint grid(font_outlines::Vec vec, bool on_curve) {
  return {std::lround(vec.x), std::lround(vec.y), on_curve};
}

// On-curve points halfway between two off-curve points are implied by the format, so they are
// left out.
void drop_implied(Contour& contour) {
  size_t n = contour.size();
  if (n < 3) return;
  std::vector<bool> implied(n);
  for (size_t i = 0; i < n; ++i) {
    const GridPoint& before = contour[(i + n - 1) % n];
    const GridPoint& point = contour[i];
    const GridPoint& after = contour[(i + 1) % n];
    // Neighbours are read from the untouched contour, so one removal cannot affect the next test.
    // Doubling avoids fractions: (5, 0) between controls (0, 0) and (10, 0) goes, but between (0,
    // 0) and (11, 0) it stays.
    implied[i] = point.on_curve && !before.on_curve && !after.on_curve &&
                 2 * point.x == before.x + after.x && 2 * point.y == before.y + after.y;
  }
  Contour kept;
  for (size_t i = 0; i < n; ++i) {
    if (!implied[i]) kept.push_back(contour[i]);
  }
  contour = std::move(kept);
}

// TrueType draws outer contours clockwise, UFOs counter-clockwise.
Contour contour_of(const font_outlines::Path& path) {
  font_outlines::Path quadratic =
      font_outlines::to_quadratics(font_outlines::reversed(path), kCurveTolerance);
  Contour contour{grid(quadratic.start, true)};
  for (const auto& segment : quadratic.segments) {
    for (auto control : segment.controls) contour.push_back(grid(control, false));
    contour.push_back(grid(segment.end, true));
  }
  // The contour closes by itself; a final point on the start repeats it.
  const GridPoint& last = contour.back();
  // Compared after rounding, so an end that merely lands on the same grid point as the start is
  // dropped too.
  if (contour.size() > 1 && last.x == contour[0].x && last.y == contour[0].y) contour.pop_back();
  drop_implied(contour);
  return contour;
}

// The "same or positive" bits have two meanings: with the short bit they give the sign, without it
// they say the coordinate is unchanged.
enum Flag : uint8_t {
  kOnCurve = 0x01,
  kShortX = 0x02,
  kShortY = 0x04,
  kRepeat = 0x08,
  kSameOrPositiveX = 0x10,
  kSameOrPositiveY = 0x20,
};

// Appends one delta to `bytes` and returns the flag bits that describe it.
uint8_t delta(std::string& bytes, long value, uint8_t short_bit, uint8_t same_bit) {
  // Zero takes no bytes, -20 takes one byte holding 20 with only the short bit set, and 300 takes
  // two bytes with no bits set.
  if (value == 0) return same_bit;
  if (std::labs(value) <= 255) {
    font_bytes::u8(bytes, std::labs(value));
    return short_bit | (value > 0 ? same_bit : 0);
  }
  font_bytes::i16(bytes, value);
  return 0;
}

std::string glyph_data(const std::vector<Contour>& contours, const font_tables::Box& box) {
  std::string out, flags, xs, ys;
  font_bytes::i16(out, contours.size());
  font_bytes::i16(out, box.x_min);
  font_bytes::i16(out, box.y_min);
  font_bytes::i16(out, box.x_max);
  font_bytes::i16(out, box.y_max);
  size_t end = 0;
  for (const auto& contour : contours) {
    end += contour.size();
    // Stores each contour's last point index, counted through the whole glyph: contours of 4 and 3
    // points give 3 and 6. No contour is empty, so the subtraction cannot wrap.
    font_bytes::u16(out, end - 1);
  }
  font_bytes::u16(out, 0);  // no instructions
  // Deltas run on from one contour to the next, so these are not reset per contour.
  long x = 0, y = 0;
  std::optional<uint8_t> previous_flag;
  int repeats = 0;
  auto flush_repeats = [&] {
    if (repeats == 0) return;
    // The last byte is still the repeated flag, because its count is appended only here. Five
    // equal flags become the flag with kRepeat, then 4.
    flags.back() = static_cast<char>(flags.back() | kRepeat);
    font_bytes::u8(flags, repeats);
    repeats = 0;
  };
  for (const auto& contour : contours) {
    for (const auto& point : contour) {
      uint8_t flag = point.on_curve ? kOnCurve : 0;
      flag |= delta(xs, point.x - x, kShortX, kSameOrPositiveX);
      flag |= delta(ys, point.y - y, kShortY, kSameOrPositiveY);
      x = point.x;
      y = point.y;
      // `previous_flag` never carries kRepeat, so equal points compare equal. The count is one
      // byte, hence the limit of 255.
      if (previous_flag == flag && repeats < 255) {
        ++repeats;
        continue;
      }
      flush_repeats();
      font_bytes::u8(flags, flag);
      previous_flag = flag;
    }
  }
  flush_repeats();
  out += flags + xs + ys;
  // Padding keeps every offset even, which the halved loca form relies on.
  font_bytes::pad4(out);
  return out;
}

}  // namespace

support::Result<Tables> build(const std::vector<font_outlines::Outline>& outlines) {
  Tables tables;
  // Holds one more entry than there are glyphs: a glyph's length is the distance to the next
  // offset, so an empty glyph repeats its own.
  std::vector<uint32_t> offsets{0};
  for (const auto& outline : outlines) {
    std::vector<Contour> contours;
    std::optional<font_tables::Box> box;
    size_t points = 0;
    for (const auto& path : outline) {
      Contour contour = contour_of(path);
      for (const auto& p : contour) {
        if (std::labs(p.x) > kCoordinateLimit || std::labs(p.y) > kCoordinateLimit) {
          return support::fail("A glyph outline reaches beyond the coordinates a font can hold.");
        }
        font_tables::extend(box, static_cast<int>(p.x), static_cast<int>(p.y));
      }
      points += contour.size();
      contours.push_back(std::move(contour));
    }
    // End point indices are 16 bits wide, and the contour count is a signed 16-bit number.
    if (points > 0xFFFF || contours.size() > 0x7FFF) {
      return support::fail("A glyph has more points than a TrueType font can hold.");
    }
    if (box) {
      tables.glyf += glyph_data(contours, *box);
      tables.max_points = std::max<uint16_t>(tables.max_points, points);
      tables.max_contours = std::max<uint16_t>(tables.max_contours, contours.size());
    }
    tables.boxes.push_back(box);
    offsets.push_back(tables.glyf.size());
  }
  // Sanitizers and some systems refuse an empty glyf table, so a font without outlines gets a
  // byte that no glyph points to.
  if (tables.glyf.empty()) tables.glyf.push_back('\0');
  // Halved 16-bit offsets reach 2 * 65535 = 131070 bytes; beyond that loca needs 32-bit entries.
  tables.long_loca = tables.glyf.size() > 2 * size_t{0xFFFF};
  for (uint32_t offset : offsets) {
    if (tables.long_loca) {
      font_bytes::u32(tables.loca, offset);
    } else {
      font_bytes::u16(tables.loca, offset / 2);
    }
  }
  return tables;
}

}  // namespace kavlo_local::glyf_writer

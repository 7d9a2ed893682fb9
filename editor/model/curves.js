// Lines, quadratic and cubic Béziers as lists of 2, 3 or 4 points: evaluation, splitting,
// exact bounds and the nearest parameter to a point. Everything above speaks in these.

/** @typedef {import('./glyph.js').Vec} Vec */
/** @typedef {import('./glyph.js').Box} Box */

/** @param {Vec} a @param {Vec} b @param {number} t @returns {Vec} */
export function lerp(a, b, t) {
  return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
}

/** @param {Vec} a @param {Vec} b */
export function distance(a, b) {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/**
 * The point at t (de Casteljau, any degree).
 * @param {Vec[]} curve @param {number} t @returns {Vec}
 */
export function pointAt(curve, t) {
  let level = curve;
  while (level.length > 1) {
    const next = [];
    for (let i = 0; i + 1 < level.length; i += 1) next.push(lerp(level[i], level[i + 1], t));
    level = next;
  }
  return level[0];
}

/**
 * The curve cut at t into two curves of the same degree.
 * @param {Vec[]} curve @param {number} t @returns {[Vec[], Vec[]]}
 */
export function split(curve, t) {
  const left = [curve[0]];
  const right = [curve[curve.length - 1]];
  let level = curve;
  while (level.length > 1) {
    const next = [];
    for (let i = 0; i + 1 < level.length; i += 1) next.push(lerp(level[i], level[i + 1], t));
    left.push(next[0]);
    right.unshift(next[next.length - 1]);
    level = next;
  }
  return [left, right];
}

/** Roots in (0, 1) of a t² + b t + c. @param {number} a @param {number} b @param {number} c */
function unitRoots(a, b, c) {
  /** @type {number[]} */
  let roots;
  if (Math.abs(a) < 1e-12) {
    roots = Math.abs(b) < 1e-12 ? [] : [-c / b];
  } else {
    const d = b * b - 4 * a * c;
    if (d < 0) return [];
    const s = Math.sqrt(d);
    roots = [(-b + s) / (2 * a), (-b - s) / (2 * a)];
  }
  return roots.filter((t) => t > 0 && t < 1);
}

/** The parameters where one coordinate of the curve turns. @param {number[]} v */
function extremaOf(v) {
  if (v.length === 3) return unitRoots(0, 2 * (v[0] - 2 * v[1] + v[2]), 2 * (v[1] - v[0]));
  if (v.length === 4) {
    const a = 3 * (-v[0] + 3 * v[1] - 3 * v[2] + v[3]);
    const b = 6 * (v[0] - 2 * v[1] + v[2]);
    const c = 3 * (v[1] - v[0]);
    return unitRoots(a, b, c);
  }
  return [];
}

/** The exact bounding box of the curve (not of its handles). @param {Vec[]} curve @returns {Box} */
export function bounds(curve) {
  const ts = [0, 1, ...extremaOf(curve.map((p) => p.x)), ...extremaOf(curve.map((p) => p.y))];
  const points = ts.map((t) => pointAt(curve, t));
  return boxOf(points);
}

/** @param {Vec[]} points @returns {Box} */
export function boxOf(points) {
  return {
    xMin: Math.min(...points.map((p) => p.x)),
    yMin: Math.min(...points.map((p) => p.y)),
    xMax: Math.max(...points.map((p) => p.x)),
    yMax: Math.max(...points.map((p) => p.y)),
  };
}

/** @param {Box | null} a @param {Box | null} b @returns {Box | null} */
export function unionBox(a, b) {
  if (!a) return b;
  if (!b) return a;
  return {
    xMin: Math.min(a.xMin, b.xMin), yMin: Math.min(a.yMin, b.yMin),
    xMax: Math.max(a.xMax, b.xMax), yMax: Math.max(a.yMax, b.yMax),
  };
}

/**
 * The parameter and distance of the point of the curve nearest to p: a coarse walk, then a
 * narrowing search around the best sample, which is enough for picking with a pointer.
 * @param {Vec[]} curve @param {Vec} p @returns {{t: number, distance: number}}
 */
export function nearest(curve, p) {
  if (curve.length === 2) {
    const [a, b] = curve;
    const length2 = (b.x - a.x) ** 2 + (b.y - a.y) ** 2;
    const t = length2 === 0 ? 0
      : Math.max(0, Math.min(1, ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length2));
    return { t, distance: distance(lerp(a, b, t), p) };
  }
  const samples = 32;
  let best = 0;
  let bestDistance = Infinity;
  for (let i = 0; i <= samples; i += 1) {
    const d = distance(pointAt(curve, i / samples), p);
    if (d < bestDistance) {
      bestDistance = d;
      best = i / samples;
    }
  }
  let step = 1 / samples;
  while (step > 1e-6) {
    step /= 2;
    for (const t of [best - step, best + step]) {
      if (t < 0 || t > 1) continue;
      const d = distance(pointAt(curve, t), p);
      if (d < bestDistance) {
        bestDistance = d;
        best = t;
      }
    }
  }
  return { t: best, distance: bestDistance };
}

/**
 * Points along the curve, the start left out, enough for filling and hit tests at screen sizes.
 * @param {Vec[]} curve @param {number} steps @returns {Vec[]}
 */
export function flatten(curve, steps = 16) {
  if (curve.length === 2) return [curve[1]];
  const points = [];
  for (let i = 1; i <= steps; i += 1) points.push(pointAt(curve, i / steps));
  return points;
}

/**
 * An affine transform [xx, xy, yx, yy, dx, dy] as GLIF writes it, applied to a point.
 * @param {number[]} m @param {Vec} p @returns {Vec}
 */
export function transformPoint(m, p) {
  return { x: m[0] * p.x + m[2] * p.y + m[4], y: m[1] * p.x + m[3] * p.y + m[5] };
}

/** The nonzero winding number test over closed polygons. @param {Vec[][]} polygons @param {Vec} p */
export function inside(polygons, p) {
  let winding = 0;
  for (const polygon of polygons) {
    for (let i = 0; i < polygon.length; i += 1) {
      const a = polygon[i];
      const b = polygon[(i + 1) % polygon.length];
      const cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
      if (a.y <= p.y && b.y > p.y && cross > 0) winding += 1;
      else if (a.y > p.y && b.y <= p.y && cross < 0) winding -= 1;
    }
  }
  return winding !== 0;
}

/** Twice the signed area; positive when the polygon runs counter-clockwise. @param {Vec[]} polygon */
export function signedArea(polygon) {
  let area = 0;
  for (let i = 0; i < polygon.length; i += 1) {
    const a = polygon[i];
    const b = polygon[(i + 1) % polygon.length];
    area += a.x * b.y - b.x * a.y;
  }
  return area;
}

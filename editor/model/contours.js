// Contour surgery: splitting a segment with a new point, deleting points while keeping the shape,
// reversing a contour's direction, smooth toggling, and the closed shapes of Rectangle and Ellipse.
import { distance, nearest, pointAt, split } from './curves.js';
import { set, splice } from './edits.js';
import { isClosed, segments } from './glyph.js';
import { segmentCurves } from './outline.js';
import { parsePointKey } from './selection.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./glyph.js').Contour} Contour */
/** @typedef {import('./glyph.js').Point} Point */
/** @typedef {import('./glyph.js').Vec} Vec */
/** @typedef {import('./glyph.js').Segment} Segment */
/** @typedef {import('./selection.js').Selection} Selection */
/** @typedef {import('./edits.js').Edit} Edit */

/**
 * A contour as nodes: each on-curve point with the handles that lead into it. For a closed
 * contour the first node's handles are those of the closing segment.
 * @typedef {{point: Point, handles: Point[]}} Node
 */

/** @param {Contour} contour @returns {Node[]} */
function toNodes(contour) {
  const points = contour.points;
  const list = segments(contour).map((segment) => ({
    point: points[segment.end], handles: segment.handles.map((i) => points[i]),
  }));
  if (!isClosed(contour)) {
    const first = points.find((point) => point.type !== 'offcurve');
    return first ? [{ point: first, handles: [] }, ...list] : [];
  }
  // The closing segment ends at the first on-curve point: it becomes the first node.
  const closing = list.pop();
  return closing ? [closing, ...list] : [];
}

/** @param {Node[]} nodes @param {boolean} closed @returns {Point[]} */
function fromNodes(nodes, closed) {
  if (!closed) return nodes.flatMap((node) => [...node.handles, node.point]);
  const [first, ...rest] = nodes;
  return [first.point, ...rest.flatMap((node) => [...node.handles, node.point]), ...first.handles];
}

/** @param {Vec} p @returns {Point} */
const handle = (p) => ({ x: p.x, y: p.y, type: 'offcurve' });

/**
 * The contour with a new on-curve point at t of one segment; the shape is unchanged (a curve is
 * split exactly, a run of quadratic handles made explicit first). The new point is smooth on a curve.
 * @param {Contour} contour @param {number} segmentIndex @param {number} t @returns {Contour}
 */
export function insertPoint(contour, segmentIndex, t) {
  const nodes = toNodes(contour);
  const closed = isClosed(contour);
  const segment = segments(contour)[segmentIndex];
  // Nodes start at the first on-curve point; for a closed contour the closing segment is node 0.
  const nodeIndex = closed ? (segmentIndex + 1) % nodes.length : segmentIndex + 1;
  const node = nodes[nodeIndex];
  const curves = segmentCurves(contour, segment);
  /** @type {Node[]} */
  let replacement;
  if (curves.length === 1 && curves[0].length === 2) {
    const at = pointAt(curves[0], t);
    replacement = [{ point: { x: at.x, y: at.y, type: 'line', smooth: false }, handles: [] }, node];
  } else {
    // Each piece of the segment becomes a node of its own; the piece at t is split in two.
    const piece = Math.min(curves.length - 1, Math.floor(t * curves.length));
    const local = t * curves.length - piece;
    const type = node.point.type;
    replacement = [];
    curves.forEach((curve, i) => {
      const end = i === curves.length - 1 ? node.point : { x: curve[curve.length - 1].x, y: curve[curve.length - 1].y, type, smooth: true };
      if (i !== piece) {
        replacement.push({ point: end, handles: curve.slice(1, -1).map(handle) });
        return;
      }
      const [left, right] = split(curve, local);
      const middle = left[left.length - 1];
      replacement.push({ point: { x: middle.x, y: middle.y, type, smooth: true }, handles: left.slice(1, -1).map(handle) });
      replacement.push({ point: end, handles: right.slice(1, -1).map(handle) });
    });
  }
  // The closing node of a closed contour stays first, so the contour keeps its start point.
  const next = closed && nodeIndex === 0
    ? [replacement[replacement.length - 1], ...nodes.slice(1), ...replacement.slice(0, -1)]
    : [...nodes.slice(0, nodeIndex), ...replacement, ...nodes.slice(nodeIndex + 1)];
  return { ...contour, points: fromNodes(next, closed) };
}

/**
 * The segment of the glyph nearest to p within `tolerance`, with its parameter.
 * @param {Glyph} glyph @param {Vec} p @param {number} tolerance
 * @returns {{contour: number, segment: number, t: number} | null}
 */
export function nearestSegment(glyph, p, tolerance) {
  /** @type {{contour: number, segment: number, t: number} | null} */
  let best = null;
  let bestDistance = tolerance;
  glyph.contours.forEach((contour, c) => {
    segments(contour).forEach((segment, s) => {
      const curves = segmentCurves(contour, segment);
      curves.forEach((curve, piece) => {
        const found = nearest(curve, p);
        if (found.distance <= bestDistance) {
          bestDistance = found.distance;
          best = { contour: c, segment: s, t: (piece + found.t) / curves.length };
        }
      });
    });
  });
  return best;
}

/**
 * One cubic from `start` to `end` that follows the given curves, with its handles along the
 * tangents at both ends and their lengths fitted to samples by least squares.
 * @param {Vec} start @param {Vec} end @param {Vec[][]} curves @returns {[Vec, Vec]}
 */
export function fitCubic(start, end, curves) {
  const first = curves[0];
  const last = curves[curves.length - 1];
  const toward = first.find((p) => distance(p, start) > 1e-9) ?? end;
  const from = [...last].reverse().find((p) => distance(p, end) > 1e-9) ?? start;
  const tangent = (/** @type {Vec} */ a, /** @type {Vec} */ b) => {
    const length = distance(a, b) || 1;
    return { x: (b.x - a.x) / length, y: (b.y - a.y) / length };
  };
  const t1 = tangent(start, toward);
  const t2 = tangent(end, from);
  /** @type {Vec[]} */
  const samples = [start];
  for (const curve of curves) for (let i = 1; i <= 8; i += 1) samples.push(pointAt(curve, i / 8));
  const lengths = [0];
  for (let i = 1; i < samples.length; i += 1) lengths.push(lengths[i - 1] + distance(samples[i - 1], samples[i]));
  const total = lengths[lengths.length - 1] || 1;
  let c11 = 0; let c12 = 0; let c22 = 0; let x1 = 0; let x2 = 0;
  samples.forEach((sample, i) => {
    const u = lengths[i] / total;
    const b0 = (1 - u) ** 3; const b1 = 3 * u * (1 - u) ** 2; const b2 = 3 * u * u * (1 - u); const b3 = u ** 3;
    const a1 = { x: t1.x * b1, y: t1.y * b1 };
    const a2 = { x: t2.x * b2, y: t2.y * b2 };
    const rest = {
      x: sample.x - (start.x * (b0 + b1) + end.x * (b2 + b3)),
      y: sample.y - (start.y * (b0 + b1) + end.y * (b2 + b3)),
    };
    c11 += a1.x * a1.x + a1.y * a1.y;
    c12 += a1.x * a2.x + a1.y * a2.y;
    c22 += a2.x * a2.x + a2.y * a2.y;
    x1 += a1.x * rest.x + a1.y * rest.y;
    x2 += a2.x * rest.x + a2.y * rest.y;
  });
  const determinant = c11 * c22 - c12 * c12;
  const chord = distance(start, end);
  let alpha = Math.abs(determinant) > 1e-12 ? (x1 * c22 - x2 * c12) / determinant : chord / 3;
  let beta = Math.abs(determinant) > 1e-12 ? (c11 * x2 - c12 * x1) / determinant : chord / 3;
  if (!(alpha > 1e-6) || !(beta > 1e-6)) alpha = beta = chord / 3;
  return [
    { x: start.x + t1.x * alpha, y: start.y + t1.y * alpha },
    { x: end.x + t2.x * beta, y: end.y + t2.y * beta },
  ];
}

/**
 * The contour without the given points, keeping its shape as far as it can: a removed on-curve
 * point joins its two segments into one (a line if both were lines, else a fitted cubic); a
 * removed handle turns its segment into a line. Null when too little is left to be a contour.
 * @param {Contour} contour @param {Set<number>} removed @returns {Contour | null}
 */
export function deletePoints(contour, removed) {
  const closed = isClosed(contour);
  const index = new Map(contour.points.map((point, i) => [point, i]));
  const isRemoved = (/** @type {Point} */ point) => removed.has(/** @type {number} */ (index.get(point)));
  // Handles first: their segments become lines.
  const nodes = toNodes(contour).map((node) => {
    const gone = isRemoved(node.point);
    if (!node.handles.some(isRemoved)) return { ...node, gone };
    const point = node.point.type === 'move' ? node.point : { ...node.point, type: /** @type {const} */ ('line'), smooth: false };
    return { point, handles: [], gone };
  });
  for (let i = 0; i < nodes.length;) {
    if (!nodes[i].gone) {
      i += 1;
      continue;
    }
    const count = nodes.length;
    if (!closed && (i === 0 || i === count - 1)) {
      nodes.splice(i, 1);
      if (i === 0 && nodes.length) {
        nodes[0] = { ...nodes[0], point: { ...nodes[0].point, type: 'move', smooth: false }, handles: [] };
      }
      continue;
    }
    const before = nodes[(i - 1 + count) % count];
    const after = nodes[(i + 1) % count];
    const node = nodes[i];
    if (node.handles.length || after.handles.length) {
      const curves = [...nodeCurves(before.point, node), ...nodeCurves(node.point, after)];
      const [h1, h2] = fitCubic(before.point, after.point, curves);
      nodes[(i + 1) % count] = { ...after, point: { ...after.point, type: 'curve' }, handles: [handle(h1), handle(h2)] };
    }
    nodes.splice(i, 1);
  }
  if (nodes.length < 2) return null;
  return { ...contour, points: fromNodes(nodes, closed) };
}

/** The curves from `from` to a node's point. @param {Point} from @param {Node} node */
function nodeCurves(from, node) {
  const points = [from, ...node.handles, node.point];
  return segmentCurves({ points }, {
    start: 0, end: points.length - 1, handles: node.handles.map((_, k) => k + 1), type: node.point.type,
  });
}

/**
 * The edit that deletes the selected points of every contour (and the selected components and
 * anchors), each contour keeping its shape as far as it can.
 * @param {Glyph} glyph @param {Selection} selection @returns {Edit}
 */
export function deleteSelection(glyph, selection) {
  /** @type {Map<number, Set<number>>} */
  const byContour = new Map();
  for (const key of selection.points) {
    const [c, p] = parsePointKey(key);
    if (!byContour.has(c)) byContour.set(c, new Set());
    byContour.get(c)?.add(p);
  }
  /** @type {Edit} */
  const edit = [];
  /** @type {number[]} */
  const gone = [];
  for (const [c, removed] of byContour) {
    const contour = glyph.contours[c];
    if (!contour) continue;
    const next = removed.size === contour.points.length ? null : deletePoints(contour, removed);
    if (next) edit.push(set(['contours', c, 'points'], next.points));
    else gone.push(c);
  }
  const descending = (/** @type {number} */ a, /** @type {number} */ b) => b - a;
  for (const c of gone.sort(descending)) edit.push(splice(['contours'], c, 1));
  for (const i of [...selection.components].sort(descending)) edit.push(splice(['components'], i, 1));
  for (const i of [...selection.anchors].sort(descending)) edit.push(splice(['anchors'], i, 1));
  return edit;
}

/**
 * The contour run the other way, with the same start point and the same segments.
 * @param {Contour} contour @returns {Contour}
 */
export function reverseContour(contour) {
  const points = contour.points;
  const closed = isClosed(contour);
  const onCurve = points.map((point, i) => (point.type === 'offcurve' ? -1 : i)).filter((i) => i >= 0);
  // A point's new type is that of the segment that left it: the next on-curve point's type.
  /** @type {Map<number, import('./glyph.js').PointType>} */
  const newType = new Map();
  onCurve.forEach((i, k) => {
    const next = onCurve[(k + 1) % onCurve.length];
    newType.set(i, closed || k + 1 < onCurve.length ? points[next].type : 'move');
  });
  const order = closed ? [0, ...points.map((_, i) => points.length - 1 - i).slice(0, -1)]
    : points.map((_, i) => points.length - 1 - i);
  return {
    ...contour,
    points: order.map((i) => {
      const type = newType.get(i);
      return type ? { ...points[i], type } : points[i];
    }),
  };
}

/**
 * Smooth on, or off, for an on-curve point.
 * @param {Glyph} glyph @param {number} contour @param {number} point @returns {Edit}
 */
export function toggleSmooth(glyph, contour, point) {
  const current = glyph.contours[contour].points[point];
  if (current.type === 'offcurve') return [];
  return [set(['contours', contour, 'points', point], { ...current, smooth: !current.smooth })];
}

/**
 * A closed rectangle between two corners, counter-clockwise as outer contours run.
 * @param {Vec} a @param {Vec} b @returns {Contour}
 */
export function rectangle(a, b) {
  const [x0, x1] = [Math.min(a.x, b.x), Math.max(a.x, b.x)];
  const [y0, y1] = [Math.min(a.y, b.y), Math.max(a.y, b.y)];
  /** @type {(x: number, y: number) => Point} */
  const corner = (x, y) => ({ x, y, type: 'line', smooth: false });
  return { points: [corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)] };
}

// The handle length that makes a cubic quarter circle.
const KAPPA = 0.5522847498;

/**
 * A closed ellipse inside the box of two corners, four smooth curve points, counter-clockwise.
 * @param {Vec} a @param {Vec} b @returns {Contour}
 */
export function ellipse(a, b) {
  const cx = (a.x + b.x) / 2;
  const cy = (a.y + b.y) / 2;
  const rx = Math.abs(b.x - a.x) / 2;
  const ry = Math.abs(b.y - a.y) / 2;
  const kx = rx * KAPPA;
  const ky = ry * KAPPA;
  /** @type {(x: number, y: number) => Point} */
  const on = (x, y) => ({ x, y, type: 'curve', smooth: true });
  /** @type {(x: number, y: number) => Point} */
  const off = (x, y) => ({ x, y, type: 'offcurve' });
  return {
    points: [
      on(cx, cy - ry), off(cx + kx, cy - ry), off(cx + rx, cy - ky),
      on(cx + rx, cy), off(cx + rx, cy + ky), off(cx + kx, cy + ry),
      on(cx, cy + ry), off(cx - kx, cy + ry), off(cx - rx, cy + ky),
      on(cx - rx, cy), off(cx - rx, cy - ky), off(cx - kx, cy - ry),
    ],
  };
}

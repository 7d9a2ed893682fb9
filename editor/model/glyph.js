// The glyph as the font API sends it, and the walk over its contours that every other module of
// the model shares: which points make which segment.

/**
 * @typedef {'move' | 'line' | 'curve' | 'qcurve' | 'offcurve'} PointType
 * @typedef {{x: number, y: number, type: PointType, smooth?: boolean, name?: string | null,
 *            identifier?: string | null}} Point
 * @typedef {{identifier?: string | null, points: Point[]}} Contour
 * @typedef {{base: string, transform: number[], identifier?: string | null}} Component
 * @typedef {{name: string | null, x: number, y: number, color?: string | null,
 *            identifier?: string | null}} Anchor
 * @typedef {{name: string, unicodes: number[], width: number, height?: number,
 *            contours: Contour[], components: Component[], anchors: Anchor[],
 *            guidelines?: object[], lib?: Record<string, unknown>, note?: string | null,
 *            image?: object | null, revision?: string}} Glyph
 * @typedef {{x: number, y: number}} Vec
 * @typedef {{xMin: number, yMin: number, xMax: number, yMax: number}} Box
 */

/**
 * One segment of a contour: the on-curve point it ends at, the one it starts from and the
 * handles between them, as indices into the contour's points.
 * @typedef {{start: number, end: number, handles: number[], type: PointType}} Segment
 */

/** @param {Point} point */
export function isOnCurve(point) {
  return point.type !== 'offcurve';
}

/** @param {Contour} contour */
export function isClosed(contour) {
  return contour.points.length > 0 && contour.points[0].type !== 'move';
}

/**
 * The segments of a contour in drawing order. An open contour starts at its "move" point; a
 * closed one at its first on-curve point and ends back there. A contour of handles only has none.
 * @param {Contour} contour
 * @returns {Segment[]}
 */
export function segments(contour) {
  const points = contour.points;
  const count = points.length;
  const first = points.findIndex(isOnCurve);
  if (first < 0) return [];
  const closed = isClosed(contour);
  /** @type {Segment[]} */
  const result = [];
  let start = first;
  /** @type {number[]} */
  let handles = [];
  const steps = closed ? count : count - first - 1;
  for (let step = 1; step <= steps; step += 1) {
    const index = (first + step) % count;
    const point = points[index];
    if (point.type === 'offcurve') {
      handles.push(index);
      continue;
    }
    result.push({ start, end: index, handles, type: point.type });
    start = index;
    handles = [];
  }
  return result;
}

/** @param {number} count @param {number} index */
export function wrap(count, index) {
  return ((index % count) + count) % count;
}

/**
 * The neighbours of a point along a closed contour (or null at the ends of an open one).
 * @param {Contour} contour @param {number} index
 * @returns {{previous: number | null, next: number | null}}
 */
export function neighbours(contour, index) {
  const count = contour.points.length;
  if (isClosed(contour)) return { previous: wrap(count, index - 1), next: wrap(count, index + 1) };
  return { previous: index > 0 ? index - 1 : null, next: index < count - 1 ? index + 1 : null };
}

/** A glyph with nothing in it, for a name the font does not have yet.
 * @param {string} name @param {number[]} unicodes @param {number} width
 * @returns {Glyph} */
export function emptyGlyph(name, unicodes = [], width = 500) {
  return { name, unicodes, width, contours: [], components: [], anchors: [], guidelines: [], lib: {} };
}

/** Fills in the lists the API may leave out, so every module can walk them.
 * @param {any} glyph @returns {Glyph} */
export function normalise(glyph) {
  return {
    ...glyph,
    unicodes: glyph.unicodes ?? [],
    contours: glyph.contours ?? [],
    components: glyph.components ?? [],
    anchors: glyph.anchors ?? [],
  };
}

/** Why a glyph name cannot be used, or '' when it can: 1 to 255 bytes of UTF-8, no control
 * characters, as GLIF allows. @param {string} name */
export function glyphNameError(name) {
  const bytes = new TextEncoder().encode(name).length;
  if (bytes === 0) return 'A glyph name cannot be empty.';
  if (bytes > 255) return 'A glyph name has at most 255 bytes of UTF-8.';
  if (/[\u0000-\u001f\u007f-\u009f]/u.test(name)) return 'A glyph name cannot hold control characters.';
  return '';
}

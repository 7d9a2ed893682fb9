// What the user has selected in one glyph: points by contour and index, components and anchors
// by index. Plain sets of keys, so a selection is cheap to copy and compare.

/** @typedef {{points: Set<string>, components: Set<number>, anchors: Set<number>}} Selection */

/** @returns {Selection} */
export function emptySelection() {
  return { points: new Set(), components: new Set(), anchors: new Set() };
}

/** @param {number} contour @param {number} point */
export function pointKey(contour, point) {
  return `${contour}:${point}`;
}

/** @param {string} key @returns {[number, number]} */
export function parsePointKey(key) {
  const [contour, point] = key.split(':').map(Number);
  return [contour, point];
}

/** @param {Selection} selection */
export function isEmpty(selection) {
  return !selection.points.size && !selection.components.size && !selection.anchors.size;
}

/**
 * Everything in the glyph.
 * @param {import('./glyph.js').Glyph} glyph @returns {Selection}
 */
export function selectAll(glyph) {
  const points = new Set();
  glyph.contours.forEach((contour, c) => contour.points.forEach((_, p) => points.add(pointKey(c, p))));
  return {
    points,
    components: new Set(glyph.components.map((_, i) => i)),
    anchors: new Set(glyph.anchors.map((_, i) => i)),
  };
}

/** The contours with at least one selected point, in order.
 * @param {Selection} selection @returns {number[]} */
export function selectedContours(selection) {
  return [...new Set([...selection.points].map((key) => parsePointKey(key)[0]))].sort((a, b) => a - b);
}

/**
 * One hit added to or toggled in the selection (Shift-click), or the selection replaced.
 * @param {Selection} selection @param {Selection} hit @param {boolean} toggle @returns {Selection}
 */
export function combine(selection, hit, toggle) {
  if (!toggle) return hit;
  /** @template T @param {Set<T>} a @param {Set<T>} b */
  const xor = (a, b) => {
    const result = new Set(a);
    for (const item of b) {
      if (result.has(item)) result.delete(item);
      else result.add(item);
    }
    return result;
  };
  return {
    points: xor(selection.points, hit.points),
    components: xor(selection.components, hit.components),
    anchors: xor(selection.anchors, hit.anchors),
  };
}

// What is under the pointer, and what a marquee encloses: pure functions over glyph coordinates,
// with the tolerance given in glyph units by the view (a few pixels at the current zoom).
import { distance, inside } from './curves.js';
import { nearestSegment } from './contours.js';
import { glyphBounds, glyphCommands, polygons } from './outline.js';
import { emptySelection, pointKey } from './selection.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./glyph.js').Vec} Vec */
/** @typedef {import('./glyph.js').Box} Box */
/** @typedef {import('./outline.js').GlyphLookup} GlyphLookup */
/** @typedef {import('./selection.js').Selection} Selection */
/**
 * @typedef {{kind: 'point', contour: number, point: number} | {kind: 'anchor', index: number} |
 *           {kind: 'segment', contour: number, segment: number, t: number} |
 *           {kind: 'component', index: number}} Hit
 */

/**
 * The component's drawn outline in the glyph's coordinates, as polygons.
 * @param {Glyph} glyph @param {number} index @param {GlyphLookup} lookup
 */
export function componentPolygons(glyph, index, lookup) {
  const component = glyph.components[index];
  const base = lookup(component.base);
  if (!base) return [];
  return polygons(glyphCommands(base, lookup, component.transform, new Set([glyph.name])));
}

/**
 * The topmost thing at p: a point, an anchor, a segment, then a
 * component whose filled outline contains p.
 * @param {Glyph} glyph @param {GlyphLookup} lookup @param {Vec} p @param {number} tolerance
 * @returns {Hit | null}
 */
export function hitTest(glyph, lookup, p, tolerance) {
  /** @type {Hit | null} */
  let best = null;
  let bestDistance = tolerance;
  let bestOnCurve = true;
  glyph.contours.forEach((contour, c) => contour.points.forEach((point, i) => {
    const d = distance(point, p);
    const onCurve = point.type !== 'offcurve';
    // At equal distance an on-curve point wins over a handle lying on it: the point is what
    // the user sees and means to drag.
    if (d < bestDistance || (d === bestDistance && best && !bestOnCurve && onCurve)) {
      best = { kind: 'point', contour: c, point: i };
      bestDistance = d;
      bestOnCurve = onCurve;
    }
  }));
  if (best) return best;
  const anchor = glyph.anchors.findIndex((each) => distance(each, p) <= tolerance);
  if (anchor >= 0) return { kind: 'anchor', index: anchor };
  const segment = nearestSegment(glyph, p, tolerance);
  if (segment) return { kind: 'segment', ...segment };
  for (let i = glyph.components.length - 1; i >= 0; i -= 1) {
    if (inside(componentPolygons(glyph, i, lookup), p)) return { kind: 'component', index: i };
  }
  return null;
}

/** @param {Box} box @param {Vec} p */
function contains(box, p) {
  return p.x >= box.xMin && p.x <= box.xMax && p.y >= box.yMin && p.y <= box.yMax;
}

/**
 * What a marquee selects: the points and anchors inside it, and components whose whole drawn
 * outline is inside.
 * @param {Glyph} glyph @param {GlyphLookup} lookup @param {Box} box @returns {Selection}
 */
export function marquee(glyph, lookup, box) {
  const selection = emptySelection();
  glyph.contours.forEach((contour, c) => contour.points.forEach((point, i) => {
    if (contains(box, point)) selection.points.add(pointKey(c, i));
  }));
  glyph.anchors.forEach((anchor, i) => {
    if (contains(box, anchor)) selection.anchors.add(i);
  });
  glyph.components.forEach((component, i) => {
    const base = lookup(component.base);
    const drawn = base && glyphBounds({ ...base, contours: [], components: [component], name: glyph.name }, lookup);
    if (drawn && contains(box, { x: drawn.xMin, y: drawn.yMin }) && contains(box, { x: drawn.xMax, y: drawn.yMax })) {
      selection.components.add(i);
    }
  });
  return selection;
}

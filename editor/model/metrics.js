// Side-bearings: the space between the outline's bounds and the advance box. Editing one moves the
// outline (left) or the advance (right), as a designer expects from the Properties panel.
import { set } from './edits.js';
import { glyphBounds } from './outline.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./outline.js').GlyphLookup} GlyphLookup */
/** @typedef {import('./edits.js').Edit} Edit */

/**
 * Both side-bearings; null for a glyph that draws nothing.
 * @param {Glyph} glyph @param {GlyphLookup} lookup
 * @returns {{left: number, right: number} | null}
 */
export function sideBearings(glyph, lookup) {
  const box = glyphBounds(glyph, lookup);
  if (!box) return null;
  return { left: box.xMin, right: glyph.width - box.xMax };
}

/**
 * The edit that moves everything in the glyph by dx (outline, components, anchors).
 * @param {Glyph} glyph @param {number} dx @returns {Edit}
 */
export function shiftGlyph(glyph, dx) {
  /** @type {Edit} */
  const edit = [];
  glyph.contours.forEach((contour, c) => {
    edit.push(set(['contours', c, 'points'], contour.points.map((point) => ({ ...point, x: point.x + dx }))));
  });
  glyph.components.forEach((component, i) => {
    const [xx, xy, yx, yy, x, y] = component.transform;
    edit.push(set(['components', i, 'transform'], [xx, xy, yx, yy, x + dx, y]));
  });
  glyph.anchors.forEach((anchor, i) => edit.push(set(['anchors', i], { ...anchor, x: anchor.x + dx })));
  return edit;
}

/**
 * The edit for a new left side-bearing: the outline moves, and the advance grows or shrinks by
 * as much so the right side-bearing stays. Empty for a glyph that draws nothing.
 * @param {Glyph} glyph @param {GlyphLookup} lookup @param {number} left @returns {Edit}
 */
export function setLeftSideBearing(glyph, lookup, left) {
  const current = sideBearings(glyph, lookup);
  if (!current) return [];
  const dx = left - current.left;
  if (dx === 0) return [];
  return [...shiftGlyph(glyph, dx), set(['width'], Math.max(0, glyph.width + dx))];
}

/**
 * The edit for a new right side-bearing: only the advance changes.
 * @param {Glyph} glyph @param {GlyphLookup} lookup @param {number} right @returns {Edit}
 */
export function setRightSideBearing(glyph, lookup, right) {
  const current = sideBearings(glyph, lookup);
  if (!current) return [];
  const width = Math.max(0, glyph.width + right - current.right);
  return width === glyph.width ? [] : [set(['width'], width)];
}

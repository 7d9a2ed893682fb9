// Components and anchors as the Glyph menu adds and decomposes them.
import { splice } from './edits.js';
import { multiply } from './outline.js';
import { transformPoint } from './curves.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./glyph.js').Contour} Contour */
/** @typedef {import('./outline.js').GlyphLookup} GlyphLookup */
/** @typedef {import('./edits.js').Edit} Edit */

/** @param {Glyph} glyph @param {string} base @returns {Edit} */
export function addComponent(glyph, base) {
  return [splice(['components'], glyph.components.length, 0, [{ base, transform: [1, 0, 0, 1, 0, 0], identifier: null }])];
}

/** @param {Glyph} glyph @param {string} name @returns {Edit} */
export function addAnchor(glyph, name) {
  return [splice(['anchors'], glyph.anchors.length, 0, [{ name, x: 0, y: 0, color: null, identifier: null }])];
}

/**
 * The contours a component draws, in the glyph's coordinates, its own components decomposed too.
 * @param {Glyph} base @param {number[]} matrix @param {GlyphLookup} lookup @param {Set<string>} seen
 * @returns {Contour[]}
 */
function outlineOf(base, matrix, lookup, seen) {
  if (seen.has(base.name)) return [];
  const inner = new Set(seen).add(base.name);
  const own = base.contours.map((contour) => ({
    points: contour.points.map((point) => {
      const { x, y } = transformPoint(matrix, point);
      return { x, y, type: point.type, smooth: point.smooth ?? false };
    }),
  }));
  const nested = base.components.flatMap((component) => {
    const glyph = lookup(component.base);
    return glyph ? outlineOf(glyph, multiply(matrix, component.transform), lookup, inner) : [];
  });
  return [...own, ...nested];
}

/**
 * The edit that replaces the given components by the contours they draw; a component whose base
 * is missing is left as it is.
 * @param {Glyph} glyph @param {number[]} indices @param {GlyphLookup} lookup @returns {Edit}
 */
export function decompose(glyph, indices, lookup) {
  /** @type {Edit} */
  const edit = [];
  /** @type {Contour[]} */
  const added = [];
  for (const i of [...indices].sort((a, b) => b - a)) {
    const component = glyph.components[i];
    const base = component && lookup(component.base);
    if (!base) continue;
    added.unshift(...outlineOf(base, component.transform, lookup, new Set([glyph.name])));
    edit.push(splice(['components'], i, 1));
  }
  if (added.length) edit.push(splice(['contours'], glyph.contours.length, 0, added));
  return edit;
}

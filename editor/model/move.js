// Moving what is selected: the handles of a moved on-curve point come with it, and a smooth point
// whose handle moves alone keeps its other handle (or its line) in line with it.
import { set } from './edits.js';
import { neighbours } from './glyph.js';
import { parsePointKey, pointKey } from './selection.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./glyph.js').Contour} Contour */
/** @typedef {import('./glyph.js').Point} Point */
/** @typedef {import('./glyph.js').Vec} Vec */
/** @typedef {import('./selection.js').Selection} Selection */
/** @typedef {import('./edits.js').Edit} Edit */

/**
 * The points that move when the selection moves: the selected ones and the handles beside a
 * selected on-curve point.
 * @param {Glyph} glyph @param {Selection} selection @returns {Set<string>}
 */
export function movingPoints(glyph, selection) {
  const moving = new Set(selection.points);
  for (const key of selection.points) {
    const [c, p] = parsePointKey(key);
    const contour = glyph.contours[c];
    if (!contour || contour.points[p].type === 'offcurve') continue;
    const { previous, next } = neighbours(contour, p);
    for (const index of [previous, next]) {
      if (index !== null && contour.points[index].type === 'offcurve') moving.add(pointKey(c, index));
    }
  }
  return moving;
}

/** @param {Vec} v */
function unit(v) {
  const length = Math.hypot(v.x, v.y);
  return length === 0 ? null : { x: v.x / length, y: v.y / length };
}

/**
 * Where the points of a contour go when `moved` (index → new position) move: the moved points
 * themselves, and the points that a smooth on-curve point holds in line with a moved handle.
 * @param {Contour} contour @param {Map<number, Vec>} moved @returns {Map<number, Vec>}
 */
export function constrainSmooth(contour, moved) {
  const result = new Map(moved);
  const points = contour.points;
  for (const [index, position] of moved) {
    if (points[index].type !== 'offcurve') continue;
    const { previous, next } = neighbours(contour, index);
    for (const [anchorIndex, side] of [[previous, 'previous'], [next, 'next']]) {
      if (anchorIndex === null || typeof anchorIndex !== 'number') continue;
      const anchor = points[anchorIndex];
      if (anchor.type === 'offcurve' || !anchor.smooth || moved.has(anchorIndex)) continue;
      const around = neighbours(contour, anchorIndex);
      const oppositeIndex = side === 'previous' ? around.previous : around.next;
      if (oppositeIndex === null || oppositeIndex === index) continue;
      const opposite = points[oppositeIndex];
      if (opposite.type === 'offcurve') {
        if (moved.has(oppositeIndex)) continue;
        const direction = unit({ x: position.x - anchor.x, y: position.y - anchor.y });
        if (!direction) continue;
        const length = Math.hypot(opposite.x - anchor.x, opposite.y - anchor.y);
        result.set(oppositeIndex, { x: anchor.x - direction.x * length, y: anchor.y - direction.y * length });
      } else {
        // A smooth point between a line and a curve: the handle stays on the line's extension.
        const direction = unit({ x: anchor.x - opposite.x, y: anchor.y - opposite.y });
        if (!direction) continue;
        const along = Math.max(0, (position.x - anchor.x) * direction.x + (position.y - anchor.y) * direction.y);
        result.set(index, { x: anchor.x + direction.x * along, y: anchor.y + direction.y * along });
      }
    }
  }
  return result;
}

/**
 * The edit that moves the selection by (dx, dy).
 * @param {Glyph} glyph @param {Selection} selection @param {number} dx @param {number} dy
 * @returns {Edit}
 */
export function moveSelection(glyph, selection, dx, dy) {
  /** @type {Map<number, Map<number, Vec>>} */
  const byContour = new Map();
  for (const key of movingPoints(glyph, selection)) {
    const [c, p] = parsePointKey(key);
    const point = glyph.contours[c]?.points[p];
    if (!point) continue;
    if (!byContour.has(c)) byContour.set(c, new Map());
    byContour.get(c)?.set(p, { x: point.x + dx, y: point.y + dy });
  }
  /** @type {Edit} */
  const edit = [];
  for (const [c, moved] of byContour) {
    for (const [p, position] of constrainSmooth(glyph.contours[c], moved)) {
      edit.push(set(['contours', c, 'points', p], { ...glyph.contours[c].points[p], x: position.x, y: position.y }));
    }
  }
  for (const i of selection.components) {
    const transform = glyph.components[i]?.transform;
    if (!transform) continue;
    const [xx, xy, yx, yy, x, y] = transform;
    edit.push(set(['components', i, 'transform'], [xx, xy, yx, yy, x + dx, y + dy]));
  }
  for (const i of selection.anchors) {
    const anchor = glyph.anchors[i];
    if (anchor) edit.push(set(['anchors', i], { ...anchor, x: anchor.x + dx, y: anchor.y + dy }));
  }
  return edit;
}

/**
 * The edit that puts one point at (x, y), typed into the Properties panel; its handles follow
 * it as they would a drag.
 * @param {Glyph} glyph @param {number} contour @param {number} point @param {number} x @param {number} y
 * @returns {Edit}
 */
export function placePoint(glyph, contour, point, x, y) {
  const current = glyph.contours[contour].points[point];
  const selection = { points: new Set([pointKey(contour, point)]), components: new Set(), anchors: new Set() };
  return moveSelection(glyph, /** @type {Selection} */ (selection), x - current.x, y - current.y);
}

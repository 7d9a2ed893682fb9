// Flipping and rotating what is selected, about the centre of its bounds. A mirrored contour runs
// the other way, so a flip also reverses the contours it takes whole, keeping their direction.
import { set } from './edits.js';
import { reverseContour } from './contours.js';
import { transformPoint } from './curves.js';
import { multiply } from './outline.js';
import { movingPoints } from './move.js';
import { parsePointKey } from './selection.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./selection.js').Selection} Selection */
/** @typedef {import('./edits.js').Edit} Edit */
/** @typedef {'flipHorizontal' | 'flipVertical' | 'rotateClockwise' | 'rotateCounterclockwise'} Turn */

const MATRICES = {
  flipHorizontal: [-1, 0, 0, 1, 0, 0],
  flipVertical: [1, 0, 0, -1, 0, 0],
  rotateClockwise: [0, -1, 1, 0, 0, 0],
  rotateCounterclockwise: [0, 1, -1, 0, 0, 0],
};

/**
 * The edit that turns the selection (its points, with the handles of selected points, its
 * components and anchors); an empty selection turns nothing.
 * @param {Glyph} glyph @param {Selection} selection @param {Turn} turn @returns {Edit}
 */
export function turnSelection(glyph, selection, turn) {
  const keys = [...movingPoints(glyph, selection)];
  const points = keys.map((key) => {
    const [c, p] = parsePointKey(key);
    return glyph.contours[c].points[p];
  });
  const origins = glyph.components.filter((_, i) => selection.components.has(i)).map((c) => ({ x: c.transform[4], y: c.transform[5] }));
  const anchors = glyph.anchors.filter((_, i) => selection.anchors.has(i));
  const all = [...points, ...origins, ...anchors];
  if (!all.length) return [];
  const cx = (Math.min(...all.map((p) => p.x)) + Math.max(...all.map((p) => p.x))) / 2;
  const cy = (Math.min(...all.map((p) => p.y)) + Math.max(...all.map((p) => p.y))) / 2;
  const m = MATRICES[turn];
  // About the centre: move it to the origin, turn, move it back.
  const about = multiply([1, 0, 0, 1, cx, cy], multiply(m, [1, 0, 0, 1, -cx, -cy]));
  /** @param {{x: number, y: number}} p */
  const at = (p) => transformPoint(about, p);

  /** @type {Map<number, import('./glyph.js').Point[]>} */
  const contours = new Map();
  for (const key of keys) {
    const [c, p] = parsePointKey(key);
    const list = contours.get(c) ?? glyph.contours[c].points.slice();
    list[p] = { ...list[p], ...at(list[p]) };
    contours.set(c, list);
  }
  const mirrors = turn === 'flipHorizontal' || turn === 'flipVertical';
  /** @type {Edit} */
  const edit = [];
  for (const [c, list] of contours) {
    const whole = list.every((_, p) => keys.includes(`${c}:${p}`));
    const contour = { ...glyph.contours[c], points: list };
    edit.push(set(['contours', c, 'points'], mirrors && whole ? reverseContour(contour).points : list));
  }
  glyph.components.forEach((component, i) => {
    if (!selection.components.has(i)) return;
    const turned = multiply(about, component.transform);
    edit.push(set(['components', i, 'transform'], turned));
  });
  glyph.anchors.forEach((anchor, i) => {
    if (selection.anchors.has(i)) edit.push(set(['anchors', i], { ...anchor, ...at(anchor) }));
  });
  return edit;
}

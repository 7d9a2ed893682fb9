// Where the glyph sits on the canvas: a scale and the screen position of the glyph's origin, with
// y up in the glyph and down on the screen. Zooming keeps the point under the pointer in place.

/** @typedef {import('../model/glyph.js').Vec} Vec */
/** @typedef {import('../model/glyph.js').Box} Box */
/** @typedef {{scale: number, x: number, y: number}} Viewport */

export const MIN_SCALE = 0.01;
export const MAX_SCALE = 64;

/** @param {Viewport} view @param {Vec} screen @returns {Vec} */
export function toGlyph(view, screen) {
  return { x: (screen.x - view.x) / view.scale, y: (view.y - screen.y) / view.scale };
}

/** @param {Viewport} view @param {Vec} p @returns {Vec} */
export function toScreen(view, p) {
  return { x: view.x + p.x * view.scale, y: view.y - p.y * view.scale };
}

/**
 * The viewport scaled by `factor` around a screen point, which stays over the same glyph point.
 * @param {Viewport} view @param {number} factor @param {Vec} screen @returns {Viewport}
 */
export function zoomAt(view, factor, screen) {
  const scale = Math.min(MAX_SCALE, Math.max(MIN_SCALE, view.scale * factor));
  const fixed = toGlyph(view, screen);
  return { scale, x: screen.x - fixed.x * scale, y: screen.y + fixed.y * scale };
}

/**
 * The viewport that shows the box whole and centred in a width × height area, with a margin.
 * @param {Box} box @param {number} width @param {number} height @returns {Viewport}
 */
export function fit(box, width, height, margin = 40) {
  const boxWidth = Math.max(1, box.xMax - box.xMin);
  const boxHeight = Math.max(1, box.yMax - box.yMin);
  const scale = Math.max(MIN_SCALE, Math.min((width - 2 * margin) / boxWidth, (height - 2 * margin) / boxHeight));
  return {
    scale,
    x: width / 2 - ((box.xMin + box.xMax) / 2) * scale,
    y: height / 2 + ((box.yMin + box.yMax) / 2) * scale,
  };
}

// Rectangle and Ellipse: a drag from corner to corner draws a closed contour (Shift keeps it
// square or round), one undo step.
import { splice } from '../../model/edits.js';
import { ellipse, rectangle } from '../../model/contours.js';

/** @typedef {import('./tool.js').Tool} Tool */
/** @typedef {import('./tool.js').ToolPointer} ToolPointer */
/** @typedef {import('../../model/glyph.js').Vec} Vec */
/** @typedef {import('../../model/glyph.js').Contour} Contour */

/** @param {(a: Vec, b: Vec) => Contour} draw @returns {Tool} */
function shapeTool(draw) {
  /** @type {Vec | null} */
  let start = null;

  /** @param {Vec} a @param {ToolPointer} pointer */
  const corner = (a, pointer) => {
    const b = { x: Math.round(pointer.x), y: Math.round(pointer.y) };
    if (!pointer.shift) return b;
    const size = Math.max(Math.abs(b.x - a.x), Math.abs(b.y - a.y));
    return { x: a.x + Math.sign(b.x - a.x || 1) * size, y: a.y + Math.sign(b.y - a.y || 1) * size };
  };

  /** @param {import('./tool.js').ToolContext} ctx @param {ToolPointer} pointer */
  const edit = (ctx, pointer) => {
    const base = ctx.store.gestures.get(ctx.name);
    if (!start || !base) return [];
    const end = corner(start, pointer);
    if (end.x === start.x || end.y === start.y) return [];
    return [splice(['contours'], base.contours.length, 0, [draw(start, end)])];
  };

  return {
    cursor: 'crosshair',
    down(ctx, pointer) {
      start = { x: Math.round(pointer.x), y: Math.round(pointer.y) };
      ctx.store.beginGesture(ctx.name);
    },
    move(ctx, pointer) {
      if (start) ctx.store.updateGesture(ctx.name, edit(ctx, pointer));
    },
    up(ctx, pointer) {
      if (start) ctx.store.endGesture(ctx.name, edit(ctx, pointer));
      start = null;
    },
    end(ctx) {
      if (start) ctx.store.endGesture(ctx.name, []);
      start = null;
    },
  };
}

export const rectangleTool = () => shapeTool(rectangle);
export const ellipseTool = () => shapeTool(ellipse);

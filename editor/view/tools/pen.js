// The Pen tool: a click adds a corner point, a drag a smooth curve point with its handles; a click
// on the first point closes the contour; Esc (or another tool) ends an open one. Clicking on a
// segment while no contour is being drawn adds a point there. Each click is one undo step.
import { splice, set } from '../../model/edits.js';
import { insertPoint, nearestSegment } from '../../model/contours.js';
import { distance } from '../../model/curves.js';
import { pointKey } from '../../model/selection.js';

/** @typedef {import('./tool.js').Tool} Tool */
/** @typedef {import('./tool.js').ToolContext} ToolContext */
/** @typedef {import('./tool.js').ToolPointer} ToolPointer */
/** @typedef {import('../../model/glyph.js').Glyph} Glyph */
/** @typedef {import('../../model/glyph.js').Point} Point */
/** @typedef {import('../../model/glyph.js').Vec} Vec */
/** @typedef {import('../../model/edits.js').Edit} Edit */

/** @param {Vec} p @returns {Point} */
const handle = (p) => ({ x: Math.round(p.x), y: Math.round(p.y), type: 'offcurve' });

/** @param {Vec} p */
const rounded = (p) => ({ x: Math.round(p.x), y: Math.round(p.y) });

/** @returns {Tool} */
export function penTool() {
  /** The open contour being drawn and the handle that leaves its last point, if dragged out.
   * @type {{contour: number, out: Vec | null} | null} */
  let drawing = null;
  /** The press being made: where, and whether it closes the contour.
     * @type {{at: Vec, closing: boolean, drag: Vec | null} | null} */
  let press = null;

  /**
   * The edit of the current press from the glyph the press started on.
   * @param {Glyph} start @returns {Edit}
   */
  function pressEdit(start) {
    if (!press) return [];
    const { at, drag, closing } = press;
    const smooth = !!drag && distance(drag, at) >= 1;
    const incoming = smooth && drag ? { x: 2 * at.x - drag.x, y: 2 * at.y - drag.y } : null;
    if (!drawing) {
      return [splice(['contours'], start.contours.length, 0, [{ points: [{ ...rounded(at), type: 'move', smooth }] }])];
    }
    const points = start.contours[drawing.contour].points;
    const previous = points[points.length - 1];
    const curve = !!drawing.out || !!incoming;
    /** @type {Point[]} */
    const handles = curve ? [handle(drawing.out ?? previous), handle(incoming ?? at)] : [];
    if (closing) {
      const first = points[0];
      return [
        splice(['contours', drawing.contour, 'points'], points.length, 0, handles),
        set(['contours', drawing.contour, 'points', 0], { ...first, type: curve ? 'curve' : 'line', smooth: smooth || !!first.smooth }),
      ];
    }
    return [splice(['contours', drawing.contour, 'points'], points.length, 0,
                   [...handles, { ...rounded(at), type: curve ? 'curve' : 'line', smooth }])];
  }

  /** @param {ToolContext} ctx */
  function finish(ctx) {
    if (drawing) ctx.ui.set({ selection: { points: new Set(), components: new Set(), anchors: new Set() } });
    drawing = null;
    ctx.redraw();
  }

  return {
    cursor: 'crosshair',

    down(ctx, pointer) {
      const glyph = ctx.glyph();
      if (drawing && !glyph.contours[drawing.contour]) drawing = null;  // undone meanwhile
      if (!drawing) {
        const segment = nearestSegment(glyph, pointer, ctx.tolerance());
        if (segment) {
          const contour = insertPoint(glyph.contours[segment.contour], segment.segment, segment.t);
          ctx.store.edit(ctx.name, [set(['contours', segment.contour, 'points'], contour.points)]);
          return;
        }
      }
      const first = drawing ? glyph.contours[drawing.contour].points[0] : null;
      const closing = !!first && !!drawing && glyph.contours[drawing.contour].points.length > 1 &&
        distance(first, pointer) <= ctx.tolerance();
      press = { at: closing && first ? { x: first.x, y: first.y } : rounded(pointer), closing, drag: null };
      ctx.store.beginGesture(ctx.name);
      ctx.store.updateGesture(ctx.name, pressEdit(glyph));
    },

    move(ctx, pointer) {
      if (!press) return;
      press.drag = rounded(pointer);
      const start = ctx.store.gestures.get(ctx.name);
      if (start) ctx.store.updateGesture(ctx.name, pressEdit(start));
    },

    up(ctx) {
      const start = ctx.store.gestures.get(ctx.name);
      if (!press || !start) return;
      ctx.store.endGesture(ctx.name, pressEdit(start));
      const glyph = ctx.glyph();
      const dragged = press.drag && distance(press.drag, press.at) >= 1 ? press.drag : null;
      if (press.closing) {
        finish(ctx);
      } else {
        const contour = drawing ? drawing.contour : glyph.contours.length - 1;
        drawing = { contour, out: dragged };
        const last = glyph.contours[contour].points.length - 1;
        ctx.ui.set({ selection: { points: new Set([pointKey(contour, last)]), components: new Set(), anchors: new Set() } });
      }
      press = null;
    },

    key(ctx, event) {
      if (event.key !== 'Escape' || !drawing) return false;
      finish(ctx);
      return true;
    },

    end(ctx) {
      if (press) ctx.store.endGesture(ctx.name, []);
      press = null;
      drawing = null;
    },
  };
}

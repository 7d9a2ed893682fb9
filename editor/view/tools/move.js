// The Move tool: click, Shift-click and marquee selection; dragging moves the selection; arrow
// keys nudge it; double-click toggles smooth on a point and selects a contour on a segment.
import { moveSelection } from '../../model/move.js';
import { toggleSmooth } from '../../model/contours.js';
import { hitTest, marquee } from '../../model/hit.js';
import { combine, emptySelection, isEmpty, pointKey } from '../../model/selection.js';
import { toScreen } from '../viewport.js';

/** @typedef {import('./tool.js').Tool} Tool */
/** @typedef {import('./tool.js').ToolContext} ToolContext */
/** @typedef {import('./tool.js').ToolPointer} ToolPointer */
/** @typedef {import('../../model/hit.js').Hit} Hit */
/** @typedef {import('../../model/selection.js').Selection} Selection */

// The pointer must travel this far (pixels) before a press becomes a drag.
const DRAG_SLOP = 3;

/** What one hit selects. @param {ToolContext} ctx @param {Hit} hit @returns {Selection} */
function hitSelection(ctx, hit) {
  const selection = emptySelection();
  if (hit.kind === 'point') selection.points.add(pointKey(hit.contour, hit.point));
  else if (hit.kind === 'anchor') selection.anchors.add(hit.index);
  else if (hit.kind === 'component') selection.components.add(hit.index);
  else if (hit.kind === 'segment') {
    const contour = ctx.glyph().contours[hit.contour];
    contour.points.forEach((_, i) => selection.points.add(pointKey(hit.contour, i)));
  }
  return selection;
}

/** @param {Selection} selection @param {Selection} part */
function contains(selection, part) {
  return [...part.points].every((k) => selection.points.has(k)) &&
    [...part.components].every((k) => selection.components.has(k)) &&
    [...part.anchors].every((k) => selection.anchors.has(k));
}

/** @returns {Tool} */
export function moveTool() {
  /** @type {{mode: 'idle'} | {mode: 'pointing', start: ToolPointer, hit: Hit | null} |
   *         {mode: 'dragging', start: ToolPointer} | {mode: 'marquee', start: ToolPointer, at: ToolPointer}} */
  let state = { mode: 'idle' };

  return {
    cursor: 'default',

    down(ctx, pointer) {
      const hit = hitTest(ctx.glyph(), ctx.store.lookup, pointer, ctx.tolerance());
      if (hit) {
        const selected = hitSelection(ctx, hit);
        // Pressing on what is already selected keeps the selection, so it can be dragged whole.
        if (!contains(ctx.ui.selection, selected) || pointer.shift) {
          ctx.ui.set({ selection: combine(ctx.ui.selection, selected, pointer.shift) });
        }
      } else if (!pointer.shift) {
        ctx.ui.set({ selection: emptySelection() });
      }
      state = { mode: 'pointing', start: pointer, hit };
    },

    move(ctx, pointer) {
      if (state.mode === 'pointing') {
        const travelled = Math.hypot(pointer.screen.x - state.start.screen.x, pointer.screen.y - state.start.screen.y);
        if (travelled < DRAG_SLOP) return;
        if (state.hit && !isEmpty(ctx.ui.selection)) {
          ctx.store.beginGesture(ctx.name);
          state = { mode: 'dragging', start: state.start };
        } else {
          state = { mode: 'marquee', start: state.start, at: pointer };
        }
      }
      if (state.mode === 'dragging') {
        const dx = Math.round(pointer.x - state.start.x);
        const dy = Math.round(pointer.y - state.start.y);
        const start = ctx.store.gestures.get(ctx.name) ?? ctx.glyph();
        ctx.store.updateGesture(ctx.name, moveSelection(start, ctx.ui.selection, dx, dy));
      } else if (state.mode === 'marquee') {
        state.at = pointer;
        ctx.redraw();
      }
    },

    up(ctx, pointer) {
      if (state.mode === 'dragging') {
        const start = ctx.store.gestures.get(ctx.name) ?? ctx.glyph();
        const dx = Math.round(pointer.x - state.start.x);
        const dy = Math.round(pointer.y - state.start.y);
        ctx.store.endGesture(ctx.name, dx || dy ? moveSelection(start, ctx.ui.selection, dx, dy) : []);
      } else if (state.mode === 'marquee') {
        const { start, at } = state;
        const box = {
          xMin: Math.min(start.x, at.x), xMax: Math.max(start.x, at.x),
          yMin: Math.min(start.y, at.y), yMax: Math.max(start.y, at.y),
        };
        const inside = marquee(ctx.glyph(), ctx.store.lookup, box);
        ctx.ui.set({ selection: combine(ctx.ui.selection, inside, pointer.shift) });
      }
      state = { mode: 'idle' };
      ctx.redraw();
    },

    doubleClick(ctx, pointer) {
      const hit = hitTest(ctx.glyph(), ctx.store.lookup, pointer, ctx.tolerance());
      if (hit?.kind === 'point') ctx.store.edit(ctx.name, toggleSmooth(ctx.glyph(), hit.contour, hit.point));
      else if (hit?.kind === 'segment') ctx.ui.set({ selection: hitSelection(ctx, hit) });
    },

    key(ctx, event) {
      const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };
      const step = /** @type {Record<string, number[]>} */ (steps)[event.key];
      if (!step || isEmpty(ctx.ui.selection)) return false;
      const by = event.ctrlKey || event.metaKey ? 100 : event.shiftKey ? 10 : 1;
      ctx.store.edit(ctx.name, moveSelection(ctx.glyph(), ctx.ui.selection, step[0] * by, step[1] * by));
      return true;
    },

    overlay(ctx, g) {
      if (state.mode !== 'marquee') return;
      const a = toScreen(ctx.viewport(), state.start);
      const b = toScreen(ctx.viewport(), state.at);
      g.save();
      g.fillStyle = 'rgba(40, 110, 230, 0.08)';
      g.strokeStyle = 'rgba(40, 110, 230, 0.7)';
      g.setLineDash([4, 3]);
      g.fillRect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
      g.strokeRect(Math.min(a.x, b.x) + 0.5, Math.min(a.y, b.y) + 0.5, Math.abs(b.x - a.x), Math.abs(b.y - a.y));
      g.restore();
    },

    end(ctx) {
      if (state.mode === 'dragging') ctx.store.endGesture(ctx.name, []);
      state = { mode: 'idle' };
    },
  };
}

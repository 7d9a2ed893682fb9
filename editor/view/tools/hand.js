// The Hand tool: dragging pans the canvas. The canvas also lends it to the user while Space is held.

/** @typedef {import('./tool.js').Tool} Tool */
/** @typedef {import('../../model/glyph.js').Vec} Vec */

/** @returns {Tool} */
export function handTool() {
  /** @type {{screen: Vec, view: import('../viewport.js').Viewport} | null} */
  let grab = null;
  return {
    cursor: 'grab',
    down(ctx, pointer) {
      grab = { screen: pointer.screen, view: ctx.viewport() };
    },
    move(ctx, pointer) {
      if (!grab) return;
      ctx.setViewport({
        scale: grab.view.scale,
        x: grab.view.x + pointer.screen.x - grab.screen.x,
        y: grab.view.y + pointer.screen.y - grab.screen.y,
      });
    },
    up() {
      grab = null;
    },
    end() {
      grab = null;
    },
  };
}

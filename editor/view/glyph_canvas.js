// The glyph on a canvas: metrics, the filled outline, points and handles, anchors, and what the
// current tool draws over them. It only reads the store and the UI state; pointer and key events
// go to the current tool, and the picture is redrawn once per animation frame when anything changed.
import { PathCache } from './paths.js';
import { oncePerFrame } from './frame.js';
import { fit, toGlyph, toScreen, zoomAt } from './viewport.js';
import { glyphBounds } from '../model/outline.js';
import { pointKey } from '../model/selection.js';
import { moveTool } from './tools/move.js';
import { penTool } from './tools/pen.js';
import { handTool } from './tools/hand.js';
import { ellipseTool, rectangleTool } from './tools/shape.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('./ui_state.js').UiState} UiState */
/** @typedef {import('./viewport.js').Viewport} Viewport */
/** @typedef {import('./tools/tool.js').Tool} Tool */
/** @typedef {import('./tools/tool.js').ToolContext} ToolContext */
/** @typedef {import('./tools/tool.js').ToolPointer} ToolPointer */
/** @typedef {import('../model/glyph.js').Glyph} Glyph */

// How close (pixels) the pointer must be to pick a point or a segment.
const PICK_PIXELS = 6;
const COLORS = {
  metrics: '#c9ced6', advance: '#9aa3af', fill: 'rgba(20, 24, 31, 0.12)', outline: '#14181f',
  component: 'rgba(20, 90, 200, 0.18)', point: '#14181f', handle: '#8a93a0', selected: '#1f6feb',
  anchor: '#c2410c',
};

export class GlyphCanvas {
  /** @param {HTMLCanvasElement} canvas @param {FontStore} store @param {UiState} ui */
  constructor(canvas, store, ui) {
    this.canvas = canvas;
    this.store = store;
    this.ui = ui;
    this.paths = new PathCache(store.lookup);
    /** @type {Viewport} */
    this.view = { scale: 0.5, x: 100, y: 500 };
    /** @type {Record<string, () => Tool>} */
    this.makers = { Move: moveTool, Pen: penTool, Hand: handTool, Rectangle: rectangleTool, Ellipse: ellipseTool };
    /** @type {Map<string, Tool>} */
    this.tools = new Map();
    /** @type {Tool | null} the Hand lent while Space is held */
    this.lent = null;
    this.redraw = oncePerFrame(() => this.draw());
    /** @type {ToolContext} */
    this.context = {
      store, ui,
      get name() { return /** @type {string} */ (ui.glyph); },
      glyph: () => /** @type {Glyph} */ (store.glyph(/** @type {string} */ (ui.glyph))),
      tolerance: () => PICK_PIXELS / this.view.scale,
      viewport: () => this.view,
      setViewport: (view) => {
        this.view = view;
        this.redraw();
      },
      redraw: () => this.redraw(),
    };
    this.wire();
    new ResizeObserver(() => this.redraw()).observe(canvas);
  }

  /** @returns {Tool} */
  tool() {
    if (this.lent) return this.lent;
    const name = this.ui.tool;
    let tool = this.tools.get(name);
    if (!tool) {
      tool = (this.makers[name] ?? moveTool)();
      this.tools.set(name, tool);
    }
    return tool;
  }

  /** Ends what the current tool is doing: a tool switch, another glyph. */
  endTool() {
    if (this.ui.glyph && this.store.glyph(this.ui.glyph)) this.tool().end?.(this.context);
  }

  /** @param {MouseEvent} event @returns {ToolPointer} */
  pointer(event) {
    const rect = this.canvas.getBoundingClientRect();
    const screen = { x: event.clientX - rect.left, y: event.clientY - rect.top };
    const at = toGlyph(this.view, screen);
    return { x: at.x, y: at.y, screen, shift: event.shiftKey, alt: event.altKey };
  }

  wire() {
    const canvas = this.canvas;
    const active = () => !!this.ui.glyph && !!this.store.glyph(this.ui.glyph);
    canvas.addEventListener('pointerdown', (event) => {
      if (!active() || event.button !== 0) return;
      canvas.focus();
      canvas.setPointerCapture(event.pointerId);
      this.tool().down?.(this.context, this.pointer(event));
    });
    canvas.addEventListener('pointermove', (event) => {
      if (active() && event.buttons & 1) this.tool().move?.(this.context, this.pointer(event));
    });
    canvas.addEventListener('pointerup', (event) => {
      if (active() && event.button === 0) this.tool().up?.(this.context, this.pointer(event));
    });
    canvas.addEventListener('dblclick', (event) => {
      if (active()) this.tool().doubleClick?.(this.context, this.pointer(event));
    });
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const { screen } = this.pointer(event);
      // A pinch arrives as a wheel with Ctrl; both zoom at the pointer.
      const factor = Math.exp(-event.deltaY * (event.ctrlKey ? 0.01 : 0.002));
      this.context.setViewport(zoomAt(this.view, factor, screen));
    }, { passive: false });
    canvas.addEventListener('keydown', (event) => {
      if (!active()) return;
      if (event.key === ' ' && !this.lent) {
        this.lent = handTool();
        canvas.style.cursor = 'grab';
        event.preventDefault();
        return;
      }
      if (this.tool().key?.(this.context, event)) event.preventDefault();
    });
    canvas.addEventListener('keyup', (event) => {
      if (event.key !== ' ') return;
      this.lent = null;
      canvas.style.cursor = this.tool().cursor;
    });
  }

  /** Shows the glyph whole in the canvas. */
  fit() {
    const glyph = this.ui.glyph && this.store.glyph(this.ui.glyph);
    if (!glyph) return;
    const m = this.store.metrics();
    const outline = glyphBounds(glyph, this.store.lookup);
    const box = {
      xMin: Math.min(0, outline?.xMin ?? 0), xMax: Math.max(glyph.width, outline?.xMax ?? 0, 1),
      yMin: Math.min(m.descender, outline?.yMin ?? 0), yMax: Math.max(m.ascender, outline?.yMax ?? 0),
    };
    this.view = fit(box, this.canvas.clientWidth || 600, this.canvas.clientHeight || 400);
    this.redraw();
  }

  /** @param {number} factor */
  zoom(factor) {
    const center = { x: this.canvas.clientWidth / 2, y: this.canvas.clientHeight / 2 };
    this.context.setViewport(zoomAt(this.view, factor, center));
  }

  /** One font unit to one pixel, around the centre. */
  actualSize() {
    this.zoom(1 / this.view.scale);
  }

  draw() {
    const started = performance.now();
    this.paint();
    // How long the last picture took, for bench/editor_page.mjs.
    this.canvas.dataset.drawMs = (performance.now() - started).toFixed(3);
  }

  paint() {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    canvas.style.cursor = this.lent ? 'grab' : this.tool().cursor;
    const glyph = this.ui.glyph && this.store.glyph(this.ui.glyph);
    if (!glyph) return;
    const view = this.view;
    // Where the glyph is on screen, for scripts that drive the page as a user would.
    canvas.dataset.view = JSON.stringify(view);
    if (this.ui.showMetrics) this.drawMetrics(g, glyph, width);
    g.save();
    g.setTransform(ratio * view.scale, 0, 0, -ratio * view.scale, ratio * view.x, ratio * view.y);
    g.fillStyle = COLORS.fill;
    g.fill(this.paths.path(glyph), 'nonzero');
    g.lineWidth = 1 / view.scale;
    g.strokeStyle = COLORS.outline;
    g.stroke(this.paths.contours(glyph));
    glyph.components.forEach((component, i) => {
      const base = this.store.glyph(component.base);
      if (!base) return;
      g.save();
      const [a, b, c, d, e, f] = component.transform;
      g.transform(a, b, c, d, e, f);
      g.fillStyle = this.ui.selection.components.has(i) ? COLORS.selected : COLORS.component;
      g.fill(this.paths.path(base));
      g.restore();
    });
    g.restore();
    this.drawPoints(g, glyph);
    this.drawAnchors(g, glyph);
    this.tool().overlay?.(this.context, g);
  }

  /** @param {CanvasRenderingContext2D} g @param {Glyph} glyph @param {number} width */
  drawMetrics(g, glyph, width) {
    const m = this.store.metrics();
    g.save();
    g.lineWidth = 1;
    g.strokeStyle = COLORS.metrics;
    g.fillStyle = COLORS.advance;
    g.font = '11px system-ui, sans-serif';
    for (const [label, y] of [['descender', m.descender], ['baseline', 0], ['x-height', m.xHeight],
                              ['cap height', m.capHeight], ['ascender', m.ascender]]) {
      const sy = Math.round(toScreen(this.view, { x: 0, y: /** @type {number} */ (y) }).y) + 0.5;
      g.beginPath();
      g.moveTo(0, sy);
      g.lineTo(width, sy);
      g.stroke();
      g.fillText(String(label), 4, sy - 3);
    }
    const top = toScreen(this.view, { x: 0, y: m.ascender });
    const bottom = toScreen(this.view, { x: glyph.width, y: m.descender });
    g.strokeStyle = COLORS.advance;
    g.strokeRect(Math.round(top.x) + 0.5, Math.round(top.y) + 0.5, Math.round(bottom.x - top.x), Math.round(bottom.y - top.y));
    g.restore();
  }

  /**
   * Handles, then points: each kind of mark is one path filled and stroked once, whatever the
   * number of points, so that a glyph of hundreds of points costs a few draw calls a frame.
   * @param {CanvasRenderingContext2D} g @param {Glyph} glyph
   */
  drawPoints(g, glyph) {
    const selected = this.ui.selection.points;
    const handles = new Path2D();
    const offCurve = new Path2D();
    const onCurve = new Path2D();
    const chosen = new Path2D();
    glyph.contours.forEach((contour, c) => {
      const points = contour.points;
      const screen = points.map((p) => toScreen(this.view, p));
      const closed = points[0]?.type !== 'move';
      // Handles: a line from each off-curve point to the on-curve point it belongs to.
      points.forEach((point, i) => {
        if (point.type !== 'offcurve') return;
        for (const j of [i - 1, i + 1]) {
          const k = closed ? (j + points.length) % points.length : j;
          if (k < 0 || k >= points.length || points[k].type === 'offcurve') continue;
          handles.moveTo(screen[i].x, screen[i].y);
          handles.lineTo(screen[k].x, screen[k].y);
        }
      });
      points.forEach((point, i) => {
        const { x, y } = screen[i];
        const path = selected.has(pointKey(c, i)) ? chosen : point.type === 'offcurve' ? offCurve : onCurve;
        const size = i === 0 ? 4.5 : 3.5;
        const radius = point.type === 'offcurve' ? 2.5 : point.smooth ? size : 0;
        if (radius) {
          path.moveTo(x + radius, y);
          path.arc(x, y, radius, 0, 2 * Math.PI);
        } else {
          path.rect(x - size, y - size, 2 * size, 2 * size);
        }
      });
    });
    g.save();
    g.lineWidth = 1;
    g.strokeStyle = COLORS.handle;
    g.stroke(handles);
    for (const { path, fill, stroke } of [{ path: offCurve, fill: '#fff', stroke: COLORS.handle },
                                          { path: onCurve, fill: '#fff', stroke: COLORS.point },
                                          { path: chosen, fill: COLORS.selected, stroke: COLORS.selected }]) {
      g.fillStyle = fill;
      g.strokeStyle = stroke;
      g.fill(path);
      g.stroke(path);
    }
    g.restore();
  }

  /** @param {CanvasRenderingContext2D} g @param {Glyph} glyph */
  drawAnchors(g, glyph) {
    g.save();
    g.font = '11px system-ui, sans-serif';
    glyph.anchors.forEach((anchor, i) => {
      const { x, y } = toScreen(this.view, anchor);
      g.fillStyle = this.ui.selection.anchors.has(i) ? COLORS.selected : COLORS.anchor;
      g.beginPath();
      g.moveTo(x, y - 5);
      g.lineTo(x + 5, y);
      g.lineTo(x, y + 5);
      g.lineTo(x - 5, y);
      g.closePath();
      g.fill();
      if (anchor.name) g.fillText(anchor.name, x + 7, y - 6);
    });
    g.restore();
  }
}

// The text line under the canvas: what the user types, set with the font's own outlines, advances
// and kerning. Clicking a glyph in the line opens it on the canvas; the open glyph is marked.
import { characterMap, layoutText } from '../model/text_layout.js';
import { PathCache } from './paths.js';
import { oncePerFrame } from './frame.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('./ui_state.js').UiState} UiState */
/** @typedef {import('../model/text_layout.js').PlacedGlyph} PlacedGlyph */

const PADDING = 8;

export class TextLine {
  /**
   * @param {HTMLInputElement} input @param {HTMLCanvasElement} canvas @param {FontStore} store
   * @param {UiState} ui @param {(name: string) => void} open
   */
  constructor(input, canvas, store, ui, open) {
    this.input = input;
    this.canvas = canvas;
    this.store = store;
    this.ui = ui;
    this.paths = new PathCache(store.lookup);
    /** @type {PlacedGlyph[]} */
    this.placed = [];
    this.scale = 1;
    this.redraw = oncePerFrame(() => this.draw());
    input.addEventListener('input', () => this.redraw());
    canvas.addEventListener('click', (event) => {
      const rect = canvas.getBoundingClientRect();
      const x = (event.clientX - rect.left - PADDING) / this.scale;
      const hit = this.placed.find((glyph) => x >= glyph.x && x < glyph.x + glyph.width);
      if (hit) open(hit.name);
    });
    new ResizeObserver(() => this.redraw()).observe(canvas);
  }

  draw() {
    const store = this.store;
    // The character map is made only while there is text to set.
    const glyphs = this.input.value ? store.names.map((name) => store.glyph(name)).filter((g) => g !== null) : [];
    this.placed = layoutText(this.input.value, characterMap(/** @type {any} */ (glyphs)), store.lookup,
                             store.kerning, store.groupIndex);
    const ratio = window.devicePixelRatio || 1;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    const g = /** @type {CanvasRenderingContext2D} */ (this.canvas.getContext('2d'));
    const m = store.metrics();
    this.scale = (height - 2 * PADDING) / (m.ascender - m.descender || m.unitsPerEm);
    const baseline = PADDING + m.ascender * this.scale;
    for (const placed of this.placed) {
      const glyph = store.glyph(placed.name);
      if (!glyph) continue;
      const current = placed.name === this.ui.glyph;
      g.setTransform(ratio * this.scale, 0, 0, -ratio * this.scale, ratio * (PADDING + placed.x * this.scale), ratio * baseline);
      g.fillStyle = current ? '#1f6feb' : '#14181f';
      g.fill(this.paths.path(glyph));
    }
    this.canvas.dataset.glyphs = this.placed.map((placed) => `${placed.name}@${placed.x}`).join(' ');
  }
}

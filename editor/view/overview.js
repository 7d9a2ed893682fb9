// The font overview: a grid of cells with each glyph's filled outline, name and character. Only
// the rows in sight (and one more above and below) have cells, which are reused while scrolling,
// so a font of thousands of glyphs opens and scrolls as fast as a small one.
import { search } from '../model/search.js';
import { PathCache } from './paths.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('../model/glyph.js').Glyph} Glyph */

const LABEL_HEIGHT = 18;

export class Overview {
  /**
   * @param {HTMLElement} scroller the scrolling element @param {FontStore} store
   * @param {(name: string) => void} open called on double-click or Enter
   */
  constructor(scroller, store, open) {
    this.scroller = scroller;
    this.store = store;
    this.open = open;
    this.paths = new PathCache(store.lookup);
    this.cellSize = 96;
    this.query = '';
    /** @type {string[]} the names shown, in order */
    this.shown = [];
    /** @type {string | null} */
    this.current = null;
    this.spacer = document.createElement('div');
    this.spacer.className = 'overview-spacer';
    this.scroller.append(this.spacer);
    /** @type {Map<string, HTMLElement>} cells in sight by glyph name */
    this.cells = new Map();
    /** @type {HTMLElement[]} cells out of sight, for reuse */
    this.spare = [];
    this.pending = false;
    scroller.addEventListener('scroll', () => this.render());
    new ResizeObserver(() => this.render()).observe(scroller);
    scroller.addEventListener('click', (event) => {
      const cell = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (event.target).closest('.cell'));
      if (cell?.dataset.name) this.select(cell.dataset.name);
    });
    scroller.addEventListener('dblclick', (event) => {
      const cell = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (event.target).closest('.cell'));
      if (cell?.dataset.name) this.open(cell.dataset.name);
    });
    scroller.addEventListener('keydown', (event) => this.key(event));
  }

  /** @param {string} query */
  setQuery(query) {
    this.query = query;
    this.refresh();
  }

  /** @param {number} size */
  setCellSize(size) {
    this.cellSize = size;
    this.render(true);
  }

  /** The glyph list changed (loaded, added, removed). */
  refresh() {
    const glyphs = this.store.names.map((name) => ({ name, unicodes: this.store.glyph(name)?.unicodes ?? [] }));
    this.shown = search(glyphs, this.query).map((glyph) => glyph.name);
    this.render(true);
  }

  /** One glyph changed: its cell, and the cells of glyphs that use it, are drawn again.
   * @param {string} name */
  glyphChanged(name) {
    // Hidden behind the canvas, the overview draws everything again when it is shown.
    if (!this.scroller.offsetParent) return;
    for (const [shown, cell] of this.cells) {
      const glyph = this.store.glyph(shown);
      if (shown === name || glyph?.components.some((c) => c.base === name)) this.fill(cell, shown, true);
    }
  }

  columns() {
    return Math.max(1, Math.floor(this.scroller.clientWidth / this.cellSize));
  }

  /** @param {string} name */
  select(name) {
    this.current = name;
    for (const [shown, cell] of this.cells) cell.classList.toggle('current', shown === name);
    const index = this.shown.indexOf(name);
    if (index < 0) return;
    const rowHeight = this.cellSize + LABEL_HEIGHT;
    const top = Math.floor(index / this.columns()) * rowHeight;
    if (top < this.scroller.scrollTop) this.scroller.scrollTop = top;
    else if (top + rowHeight > this.scroller.scrollTop + this.scroller.clientHeight) {
      this.scroller.scrollTop = top + rowHeight - this.scroller.clientHeight;
    }
  }

  /** @param {KeyboardEvent} event */
  key(event) {
    const index = this.current ? this.shown.indexOf(this.current) : -1;
    const columns = this.columns();
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
    const move = /** @type {Record<string, number>} */ (moves)[event.key];
    if (move !== undefined) {
      const next = Math.max(0, Math.min(this.shown.length - 1, index < 0 ? 0 : index + move));
      if (this.shown[next]) this.select(this.shown[next]);
      event.preventDefault();
    } else if (event.key === 'Enter' && this.current) {
      this.open(this.current);
      event.preventDefault();
    }
  }

  /** @param {boolean} [all] whether every cell is drawn again, not only those coming into sight */
  render(all = false) {
    if (all) {
      for (const [name, cell] of this.cells) {
        cell.hidden = true;
        this.spare.push(cell);
        this.cells.delete(name);
      }
    }
    const size = this.cellSize;
    const rowHeight = size + LABEL_HEIGHT;
    const columns = this.columns();
    const rows = Math.ceil(this.shown.length / columns);
    this.spacer.style.height = `${rows * rowHeight}px`;
    const first = Math.max(0, Math.floor(this.scroller.scrollTop / rowHeight) - 1);
    const last = Math.min(rows, Math.ceil((this.scroller.scrollTop + this.scroller.clientHeight) / rowHeight) + 1);
    const wanted = new Set(this.shown.slice(first * columns, last * columns));
    for (const [name, cell] of this.cells) {
      if (wanted.has(name)) continue;
      cell.hidden = true;
      this.spare.push(cell);
      this.cells.delete(name);
    }
    for (let i = first * columns; i < Math.min(this.shown.length, last * columns); i += 1) {
      const name = this.shown[i];
      let cell = this.cells.get(name);
      if (!cell) {
        cell = this.spare.pop() ?? this.makeCell();
        this.cells.set(name, cell);
        this.fill(cell, name, true);
      }
      cell.hidden = false;
      cell.style.transform = `translate(${(i % columns) * size}px, ${Math.floor(i / columns) * rowHeight}px)`;
      cell.style.width = `${size}px`;
      cell.classList.toggle('current', name === this.current);
    }
  }

  makeCell() {
    const cell = document.createElement('div');
    cell.className = 'cell';
    const canvas = document.createElement('canvas');
    const label = document.createElement('span');
    label.className = 'label';
    cell.append(canvas, label);
    this.spacer.append(cell);
    return cell;
  }

  /** @param {HTMLElement} cell @param {string} name @param {boolean} draw */
  fill(cell, name, draw) {
    const glyph = this.store.glyph(name);
    cell.dataset.name = name;
    const label = /** @type {HTMLElement} */ (cell.querySelector('.label'));
    const code = glyph?.unicodes[0];
    label.textContent = code === undefined ? name : `${name} ${String.fromCodePoint(code)}`;
    cell.title = name;
    const state = this.store.entries.get(name)?.state;
    cell.classList.toggle('unsaved', !!state && state !== 'saved');
    if (draw && glyph) this.drawGlyph(/** @type {HTMLCanvasElement} */ (cell.querySelector('canvas')), glyph);
  }

  /** @param {HTMLCanvasElement} canvas @param {Glyph} glyph */
  drawGlyph(canvas, glyph) {
    const size = this.cellSize;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(size * ratio);
    canvas.height = Math.round(size * ratio);
    canvas.style.width = canvas.style.height = `${size}px`;
    const g = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    const m = this.store.metrics();
    const height = m.ascender - m.descender || m.unitsPerEm;
    const scale = (size * 0.8) / height;
    const x = (size - glyph.width * scale) / 2;
    const y = size * 0.1 + m.ascender * scale;
    g.setTransform(ratio * scale, 0, 0, -ratio * scale, ratio * x, ratio * y);
    g.fillStyle = '#14181f';
    g.fill(this.paths.path(glyph));
  }
}

// The font overview: a grid of cells with each glyph's filled outline, name and character. Only
// the rows in sight (and one more above and below) have cells, which are reused while scrolling,
// so a font of thousands of glyphs opens and scrolls as fast as a small one. The outlines in
// sight are filled on one canvas that stays over the visible part of the grid: one drawing
// context, not one per cell, and each outline's Path2D is made once per glyph version.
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
    this.outlines = document.createElement('canvas');
    this.outlines.className = 'overview-outlines';
    this.spacer = document.createElement('div');
    this.spacer.className = 'overview-spacer';
    this.scroller.append(this.outlines, this.spacer);
    /** @type {Map<string, HTMLElement>} cells in sight by glyph name */
    this.cells = new Map();
    /** @type {HTMLElement[]} cells out of sight, for reuse */
    this.spare = [];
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
    let drawn = false;
    for (const [shown, cell] of this.cells) {
      const glyph = this.store.glyph(shown);
      if (shown === name || glyph?.components.some((c) => c.base === name)) {
        this.fill(cell, shown);
        drawn = true;
      }
    }
    if (drawn) this.draw(this.inSight());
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
    const sight = this.inSight();
    const { size, rowHeight, columns, rows, first, last } = sight;
    this.spacer.style.height = `${rows * rowHeight}px`;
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
        this.fill(cell, name);
      }
      cell.hidden = false;
      cell.style.transform = `translate(${(i % columns) * size}px, ${Math.floor(i / columns) * rowHeight}px)`;
      cell.style.width = `${size}px`;
      cell.style.paddingTop = `${size}px`;
      cell.classList.toggle('current', name === this.current);
    }
    // With the geometry read before the cells were written: reading it again would lay the page
    // out a second time.
    this.draw(sight);
  }

  /** The grid's geometry and the rows in sight, with one more above and below. */
  inSight() {
    const size = this.cellSize;
    const rowHeight = size + LABEL_HEIGHT;
    const width = this.scroller.clientWidth;
    const height = this.scroller.clientHeight;
    const scrollTop = this.scroller.scrollTop;
    const columns = Math.max(1, Math.floor(width / size));
    const rows = Math.ceil(this.shown.length / columns);
    const first = Math.max(0, Math.floor(scrollTop / rowHeight) - 1);
    const last = Math.min(rows, Math.ceil((scrollTop + height) / rowHeight) + 1);
    return { size, rowHeight, width, height, scrollTop, columns, rows, first, last };
  }

  /**
   * Fills the outlines of the cells in sight on the canvas over the visible part of the grid.
   * @param {ReturnType<Overview['inSight']>} sight
   */
  draw({ size, rowHeight, width, height, scrollTop, columns, first, last }) {
    if (!width || !height) return;
    const ratio = window.devicePixelRatio || 1;
    const canvas = this.outlines;
    // Setting a canvas' size clears and reallocates it, so it is set only when it changes.
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      canvas.style.marginBottom = `-${height}px`;
    }
    const g = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = '#14181f';
    const m = this.store.metrics();
    const scale = (size * 0.8) / (m.ascender - m.descender || m.unitsPerEm);
    for (let index = first * columns; index < Math.min(this.shown.length, last * columns); index += 1) {
      const glyph = this.store.glyph(this.shown[index]);
      if (!glyph) continue;
      // Inside the cell's border, as the cell's own box.
      const left = (index % columns) * size + 1;
      const top = Math.floor(index / columns) * rowHeight + 1 - scrollTop;
      if (top + size < 0 || top > height) continue;
      g.save();
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.beginPath();
      g.rect(left, top, size, size);
      g.clip();
      g.setTransform(ratio * scale, 0, 0, -ratio * scale, ratio * (left + (size - glyph.width * scale) / 2),
                     ratio * (top + size * 0.1 + m.ascender * scale));
      g.fill(this.paths.path(glyph));
      g.restore();
    }
  }

  makeCell() {
    const cell = document.createElement('div');
    cell.className = 'cell';
    const label = document.createElement('span');
    label.className = 'label';
    cell.append(label);
    this.spacer.append(cell);
    return cell;
  }

  /** @param {HTMLElement} cell @param {string} name */
  fill(cell, name) {
    const glyph = this.store.glyph(name);
    cell.dataset.name = name;
    const label = /** @type {HTMLElement} */ (cell.querySelector('.label'));
    const code = glyph?.unicodes[0];
    label.textContent = code === undefined ? name : `${name} ${String.fromCodePoint(code)}`;
    cell.title = name;
    const state = this.store.entries.get(name)?.state;
    cell.classList.toggle('unsaved', !!state && state !== 'saved');
  }
}

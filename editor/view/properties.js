// The Properties panel: the open glyph's name, code points, advance width and side-bearings, and
// the coordinates of the selected point. A number typed there applies when it is entered, as one
// undoable edit; a new name renames the glyph through the font API.
import { set } from '../model/edits.js';
import { setLeftSideBearing, setRightSideBearing, sideBearings } from '../model/metrics.js';
import { placePoint } from '../model/move.js';
import { hex, parseUnicodes } from '../model/search.js';
import { parsePointKey } from '../model/selection.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('./ui_state.js').UiState} UiState */

/** @param {number} value */
const show = (value) => String(Math.round(value * 100) / 100);

export class Properties {
  /** @param {HTMLElement} panel @param {FontStore} store @param {UiState} ui @param {(error: unknown) => void} tell */
  constructor(panel, store, ui, tell) {
    this.panel = panel;
    this.store = store;
    this.ui = ui;
    this.tell = tell;
    /** @param {string} name */
    const field = (name) => /** @type {HTMLInputElement} */ (panel.querySelector(`[name="${name}"]`));
    this.fields = {
      name: field('name'), unicodes: field('unicodes'), width: field('width'),
      left: field('left'), right: field('right'), x: field('x'), y: field('y'),
    };
    for (const [key, input] of Object.entries(this.fields)) {
      input.addEventListener('change', () => this.apply(/** @type {keyof Properties['fields']} */ (key), input));
    }
  }

  /** The one selected point, if exactly one is. */
  selectedPoint() {
    const points = [...this.ui.selection.points];
    return points.length === 1 ? parsePointKey(points[0]) : null;
  }

  /** @param {keyof Properties['fields']} key @param {HTMLInputElement} input */
  apply(key, input) {
    const name = this.ui.glyph;
    const glyph = name && this.store.glyph(name);
    if (!name || !glyph) return;
    const number = Number(input.value);
    const valid = input.value.trim() !== '' && Number.isFinite(number);
    if (key === 'name') {
      this.store.renameGlyph(name, input.value.trim()).catch((error) => {
        // The field the user typed in keeps focus: it shows the glyph's name again by hand.
        input.value = this.ui.glyph ?? '';
        this.tell(error);
      });
    } else if (key === 'unicodes') {
      const codes = parseUnicodes(input.value);
      if (codes) this.store.edit(name, [set(['unicodes'], codes)]);
    } else if (!valid) {
      // An entry that is not a number is dropped; the field shows the glyph again.
    } else if (key === 'width') {
      this.store.edit(name, [set(['width'], Math.max(0, number))]);
    } else if (key === 'left') {
      this.store.edit(name, setLeftSideBearing(glyph, this.store.lookup, number));
    } else if (key === 'right') {
      this.store.edit(name, setRightSideBearing(glyph, this.store.lookup, number));
    } else if (key === 'x' || key === 'y') {
      const selected = this.selectedPoint();
      if (selected) {
        const point = glyph.contours[selected[0]].points[selected[1]];
        this.store.edit(name, placePoint(glyph, selected[0], selected[1],
                                         key === 'x' ? number : point.x, key === 'y' ? number : point.y));
      }
    }
    this.update();
  }

  update() {
    const name = this.ui.glyph;
    const glyph = name ? this.store.glyph(name) : null;
    this.panel.hidden = !this.ui.panels.has('Properties');
    const f = this.fields;
    const editing = document.activeElement;
    /** @param {HTMLInputElement} input @param {string} value @param {boolean} enabled */
    const put = (input, value, enabled) => {
      if (input !== editing) input.value = value;
      input.disabled = !enabled;
    };
    const writable = !!glyph && !this.store.readOnly;
    const bearings = glyph ? sideBearings(glyph, this.store.lookup) : null;
    put(f.name, glyph?.name ?? '', writable && !!this.store.api.renameGlyph);
    put(f.unicodes, glyph ? glyph.unicodes.map(hex).join(' ') : '', writable);
    put(f.width, glyph ? show(glyph.width) : '', writable);
    put(f.left, bearings ? show(bearings.left) : '', writable && !!bearings);
    put(f.right, bearings ? show(bearings.right) : '', writable && !!bearings);
    const selected = glyph && this.selectedPoint();
    const point = selected && glyph ? glyph.contours[selected[0]]?.points[selected[1]] : null;
    put(f.x, point ? show(point.x) : '', writable && !!point);
    put(f.y, point ? show(point.y) : '', writable && !!point);
  }
}

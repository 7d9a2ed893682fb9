// The Kerning panel: the source's pairs (filtered by a glyph or group name) with their values
// edited in place, a pair added or removed, and the kerning groups with their glyphs. Every
// change is saved with the kerning's revision, and the text line sets the new values at once.
import { parseDecimal } from '../model/font_info.js';
import { kerningPairs, pairSideError, removePair, setPair } from '../model/kerning.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('./ui_state.js').UiState} UiState */

// More rows than a designer reads; the filter finds the others.
const MAX_ROWS = 300;

/** The pair a row of the table shows. @param {HTMLElement} row */
function pairOf(row) {
  return { first: row.dataset.first ?? '', second: row.dataset.second ?? '' };
}

export class KerningPanel {
  /** @param {HTMLElement} panel @param {FontStore} store @param {UiState} ui @param {(error: unknown) => void} tell */
  constructor(panel, store, ui, tell) {
    this.panel = panel;
    this.store = store;
    this.ui = ui;
    this.filter = /** @type {HTMLInputElement} */ (panel.querySelector('[name="filter"]'));
    this.rows = /** @type {HTMLElement} */ (panel.querySelector('tbody'));
    this.more = /** @type {HTMLElement} */ (panel.querySelector('.more'));
    this.form = /** @type {HTMLFormElement} */ (panel.querySelector('.add-pair'));
    this.groups = /** @type {HTMLElement} */ (panel.querySelector('.groups ul'));
    /** @type {unknown} the kerning the rows show */
    this.shown = null;
    this.filter.addEventListener('input', () => this.update(true));
    this.rows.addEventListener('change', (event) => {
      const input = /** @type {HTMLInputElement} */ (event.target);
      const { first, second } = pairOf(/** @type {HTMLElement} */ (input.closest('tr')));
      const value = parseDecimal(input.value);
      // Not a number: the field shows the pair's value again.
      if (value === null) input.value = String(this.store.kerning.kerning[first]?.[second] ?? '');
      else this.change(setPair(this.store.kerning.kerning, first, second, value));
    });
    this.rows.addEventListener('click', (event) => {
      const row = /** @type {HTMLElement} */ (event.target).closest('button')?.closest('tr');
      if (!row) return;
      const { first, second } = pairOf(row);
      this.change(removePair(this.store.kerning.kerning, first, second));
    });
    this.form.addEventListener('submit', (event) => {
      event.preventDefault();
      const field = (/** @type {string} */ name) => /** @type {HTMLInputElement} */ (this.form.elements.namedItem(name));
      const [first, second] = [field('first').value.trim(), field('second').value.trim()];
      const value = parseDecimal(field('value').value);
      const hasGlyph = (/** @type {string} */ name) => !!this.store.glyph(name);
      const refused = pairSideError(this.store.kerning.groups, hasGlyph, 'first', first) ||
        pairSideError(this.store.kerning.groups, hasGlyph, 'second', second) ||
        (value === null ? 'The value of a pair is a number.' : '');
      if (refused) {
        tell(refused);
        return;
      }
      this.change(setPair(this.store.kerning.kerning, first, second, /** @type {number} */ (value)));
      this.form.reset();
      this.filter.value = '';
    });
  }

  /** @param {import('../model/kerning.js').Kerning['kerning']} kerning */
  change(kerning) {
    this.store.editDocument('kerning', { ...this.store.kerning, kerning });
  }

  update(force = false) {
    this.panel.hidden = !this.ui.panels.has('Kerning');
    if (this.panel.hidden) return;
    const writable = !!this.store.kerningDocument && !this.store.readOnly;
    for (const control of this.form.elements) /** @type {HTMLInputElement} */ (control).disabled = !writable;
    const data = this.store.kerning;
    // Rows are made again only when the kerning changed, so a value being typed stays.
    if (data === this.shown && !force) return;
    this.shown = data;
    const query = this.filter.value.trim();
    const pairs = kerningPairs(data.kerning).filter(({ first, second }) =>
      !query || first.includes(query) || second.includes(query) ||
      !!data.groups[first]?.includes(query) || !!data.groups[second]?.includes(query));
    this.rows.replaceChildren(...pairs.slice(0, MAX_ROWS).map(({ first, second, value }) => {
      const row = document.createElement('tr');
      row.dataset.first = first;
      row.dataset.second = second;
      const cell = (/** @type {Node | string} */ content) => {
        const td = document.createElement('td');
        td.append(content);
        return td;
      };
      const input = document.createElement('input');
      input.value = String(value);
      input.inputMode = 'decimal';
      input.disabled = !writable;
      input.setAttribute('aria-label', `${first} ${second}`);
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.title = 'Remove the pair';
      remove.disabled = !writable;
      row.append(cell(first), cell(second), cell(input), cell(remove));
      return row;
    }));
    this.more.hidden = pairs.length <= MAX_ROWS;
    this.more.textContent = `${pairs.length - MAX_ROWS} more pairs: filter to find them.`;
    this.groups.replaceChildren(...Object.entries(data.groups).map(([name, members]) => {
      const item = document.createElement('li');
      item.textContent = `${name}: ${members.join(' ')}`;
      return item;
    }));
  }
}

// Whether the user's work is saved: one line in the toolbar, and for a glyph saved elsewhere
// meanwhile, the choice of keeping this version or taking the other.

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('./ui_state.js').UiState} UiState */

const TEXTS = { saved: 'Saved', pending: 'Not saved yet', saving: 'Saving…' };

export class SaveStatus {
  /** @param {HTMLElement} element @param {FontStore} store @param {UiState} ui */
  constructor(element, store, ui) {
    this.element = element;
    this.store = store;
    this.ui = ui;
    this.text = /** @type {HTMLElement} */ (element.querySelector('.text'));
    this.keep = /** @type {HTMLButtonElement} */ (element.querySelector('[name="keep-mine"]'));
    this.take = /** @type {HTMLButtonElement} */ (element.querySelector('[name="take-theirs"]'));
    /** @type {ReturnType<typeof setInterval> | undefined} */
    this.ticker = undefined;
    this.keep.addEventListener('click', () => this.store.keepMine(/** @type {string} */ (this.conflicted())));
    this.take.addEventListener('click', () => this.store.takeTheirs(/** @type {string} */ (this.conflicted())));
  }

  /** The glyph (or the font info, or the kerning) whose other version waits for the user's
   * choice: the open glyph first. */
  conflicted() {
    const open = this.ui.glyph && this.store.entries.get(this.ui.glyph);
    if (open && open.theirs) return this.ui.glyph;
    for (const [name, entry] of this.store.entries) if (entry.theirs) return name;
    for (const [key, document] of this.store.documents) if (document.theirs !== null) return key;
    return null;
  }

  update() {
    const summary = this.store.summary();
    const conflicted = this.conflicted();
    const entry = conflicted ? this.store.entries.get(conflicted) ?? this.store.documents.get(conflicted) : null;
    const shown = entry && 'label' in entry ? entry.label : conflicted;
    let text;
    if (entry && entry.state === 'conflict') {
      text = `“${shown}” was saved elsewhere meanwhile: this window keeps your version.`;
    } else if (entry && 'changedElsewhere' in entry && entry.changedElsewhere) {
      text = `“${shown}” changed elsewhere; your unsaved edits are kept here.`;
    } else if (summary.state === 'failed') {
      const retryAt = this.store.queue.retryAt.get(summary.name);
      const seconds = retryAt === undefined ? 0 : Math.ceil((retryAt - Date.now()) / 1000);
      text = `Not saved: ${summary.error} (“${summary.name}”, ${seconds > 0 ? `trying again in ${seconds} s` : 'trying again'})`;
    } else {
      text = TEXTS[/** @type {'saved' | 'pending' | 'saving'} */ (summary.state)] ?? summary.state;
    }
    if (this.store.readOnly) text = `Read only: ${this.store.readOnly}`;
    this.text.textContent = text;
    this.element.dataset.state = entry ? (entry.state === 'conflict' ? 'conflict' : 'changed') : summary.state;
    this.keep.hidden = this.take.hidden = !entry;
    // The wait before the next try counts down while a save is failing.
    const counting = summary.state === 'failed' && !entry;
    if (counting && !this.ticker) this.ticker = setInterval(() => this.update(), 1000);
    if (!counting && this.ticker) {
      clearInterval(this.ticker);
      this.ticker = undefined;
    }
  }
}

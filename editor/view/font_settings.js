// The Font Settings panel: the font info an editor draws with, edited in place. An entry applies
// when it is entered and is saved with the info's revision; one that is not a value of its field
// is refused and the field shows the font's value again.
import { INFO_FIELDS, fieldText, setInfoField } from '../model/font_info.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('./ui_state.js').UiState} UiState */

export class FontSettings {
  /** @param {HTMLElement} panel @param {FontStore} store @param {UiState} ui */
  constructor(panel, store, ui) {
    this.panel = panel;
    this.store = store;
    this.ui = ui;
    this.inputs = INFO_FIELDS.map((field) => {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.name = field.key;
      input.spellcheck = false;
      if (field.kind !== 'text') input.inputMode = 'decimal';
      label.append(field.label, input);
      /** @type {HTMLElement} */ (panel.querySelector('.fields')).append(label);
      input.addEventListener('change', () => {
        const next = setInfoField(store.info, field, input.value);
        input.setAttribute('aria-invalid', String(!next));
        if (next) store.editDocument('info', next);
        else input.value = fieldText(store.info, field);
      });
      return input;
    });
  }

  update() {
    this.panel.hidden = !this.ui.panels.has('Font Settings');
    if (this.panel.hidden) return;
    const writable = !!this.store.infoDocument && !this.store.readOnly;
    INFO_FIELDS.forEach((field, i) => {
      const input = this.inputs[i];
      if (input !== document.activeElement) input.value = fieldText(this.store.info, field);
      input.disabled = !writable;
    });
  }
}

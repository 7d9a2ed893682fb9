// The Layers panel: the layers of the source in the font's order, the one being edited marked;
// choosing one edits it, and a new empty layer can be added where the back end allows it.

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('./ui_state.js').UiState} UiState */

export class LayersPanel {
  /** @param {HTMLElement} panel @param {FontStore} store @param {UiState} ui @param {(error: unknown) => void} tell */
  constructor(panel, store, ui, tell) {
    this.panel = panel;
    this.store = store;
    this.ui = ui;
    this.list = /** @type {HTMLElement} */ (panel.querySelector('.layer-list'));
    this.form = /** @type {HTMLFormElement} */ (panel.querySelector('.add-layer'));
    this.name = /** @type {HTMLInputElement} */ (this.form.querySelector('[name="layer-name"]'));
    this.list.addEventListener('click', (event) => {
      const button = /** @type {HTMLElement} */ (event.target).closest('button');
      if (!button) return;
      const layer = /** @type {string} */ (button.dataset.layer);
      store.selectLayer(layer === this.ownLayer() ? null : layer).catch(tell);
    });
    this.form.addEventListener('submit', (event) => {
      event.preventDefault();
      const name = this.name.value.trim();
      if (!name) return;
      store.addLayer(name).then(() => {
        this.name.value = '';
      }, tell);
    });
  }

  /** The layer the source lives in: calls that name no layer edit this one. */
  ownLayer() {
    const source = this.store.project?.sources.find((each) => each.id === this.store.source);
    return source?.layer ?? this.store.layers.find((layer) => layer.default)?.name ?? null;
  }

  update() {
    this.panel.hidden = !this.ui.panels.has('Layers');
    if (this.panel.hidden) return;
    const current = this.store.layer ?? this.ownLayer();
    const shown = this.store.layers.map((layer) => layer.name).join('\n');
    if (this.list.dataset.shown !== shown) {
      this.list.dataset.shown = shown;
      this.list.replaceChildren(...this.store.layers.map((layer) => {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.dataset.layer = layer.name;
        button.textContent = layer.name;
        item.append(button);
        return item;
      }));
    }
    for (const button of this.list.querySelectorAll('button')) {
      button.setAttribute('aria-current', String(/** @type {HTMLElement} */ (button).dataset.layer === current));
    }
    this.form.hidden = !this.store.api.addLayer;
    for (const control of this.form.elements) /** @type {HTMLInputElement} */ (control).disabled = !!this.store.readOnly;
  }
}

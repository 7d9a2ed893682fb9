// What the user is looking at and working with, apart from the font itself: the open glyph, the
// tool, the selection, the open panels. Views read it and the menu reports it.
import { emptySelection } from '../model/selection.js';

/** @typedef {import('../model/selection.js').Selection} Selection */
/** @typedef {'Move' | 'Pen' | 'Hand' | 'Rectangle' | 'Ellipse' | 'Text'} ToolName */
/** @typedef {'Glyphs' | 'Properties' | 'Layers' | 'Kerning' | 'Font Settings'} PanelName */

export class UiState {
  constructor() {
    /** @type {string | null} the glyph on the canvas; null while the overview fills the window */
    this.glyph = null;
    /** @type {ToolName} */
    this.tool = 'Move';
    /** @type {Selection} */
    this.selection = emptySelection();
    this.showMetrics = true;
    /** @type {Set<PanelName>} */
    this.panels = new Set(['Properties']);
    /** @type {Set<() => void>} */
    this.listeners = new Set();
  }

  /** @param {() => void} listener */
  subscribe(listener) {
    this.listeners.add(listener);
  }

  changed() {
    for (const listener of this.listeners) listener();
  }

  /** @param {Partial<Pick<UiState, 'glyph' | 'tool' | 'selection' | 'showMetrics'>>} changes */
  set(changes) {
    Object.assign(this, changes);
    this.changed();
  }

  /** @param {PanelName} panel */
  togglePanel(panel) {
    if (this.panels.has(panel)) this.panels.delete(panel);
    else this.panels.add(panel);
    this.changed();
  }
}

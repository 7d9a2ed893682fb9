// The font as the page knows it: the glyphs of the chosen source with the revision the back end
// last acknowledged for each, their undo histories and their save state. Edits come in here, go
// out through the save queue, and everything that draws listens for what changed.
import { applyEdit, set } from '../model/edits.js';
import { emptyGlyph, glyphNameError } from '../model/glyph.js';
import { emptyHistory, record, redo, undo } from '../model/history.js';
import { indexGroups } from '../model/kerning.js';
import { ApiError } from './api.js';
import { FontDocument } from './font_document.js';
import { SaveQueue } from './save_queue.js';

/** @typedef {import('../model/glyph.js').Glyph} Glyph */
/** @typedef {import('../model/edits.js').Edit} Edit */
/** @typedef {import('../model/history.js').History} History */
/** @typedef {import('./api.js').FontApi} FontApi */
/** @typedef {import('./api.js').Project} Project */
/** @typedef {import('./api.js').Notice} Notice */
/**
 * saved: the back end has this glyph as shown; pending: edits wait for the debounce; saving: a
 * save is on its way; failed: the last save failed (it is tried again); conflict: someone else
 * saved meanwhile and the user chooses whose version stays.
 * @typedef {'saved' | 'pending' | 'saving' | 'failed' | 'conflict'} SaveState
 * @typedef {{glyph: Glyph, revision: string, history: History, state: SaveState, error: string,
 *            version: number, acknowledged: number, theirs: Glyph | null, changedElsewhere: boolean}} Entry
 * @typedef {{type: 'glyph', name: string} | {type: 'glyphs'} | {type: 'state'} | {type: 'kerning'} |
 *           {type: 'info'} | {type: 'layers'} | {type: 'renamed', from: string, to: string} |
 *           {type: 'message', text: string}} StoreEvent
 */

// The model fields a designer edits; "take theirs" replaces these.
const CONTENT = ['unicodes', 'width', 'contours', 'components', 'anchors', 'guidelines', 'lib', 'note', 'image', 'height'];
// The save queue's keys for the font info and the kerning: no glyph name holds a control character.
const INFO_KEY = '\u0001info';
const KERNING_KEY = '\u0001kerning';

export class FontStore {
  /** @param {FontApi} api @param {number} [debounce] */
  constructor(api, debounce = 300) {
    this.api = api;
    /** @type {Project | null} */
    this.project = null;
    this.source = '';
    /** @type {string | null} the layer edited; null for the source's own layer */
    this.layer = null;
    /** @type {import('./api.js').Layer[]} the source's layers */
    this.layers = [];
    /** @type {string[]} the glyph order */
    this.names = [];
    /** @type {Map<string, Entry>} */
    this.entries = new Map();
    /** @type {Map<string, FontDocument<any>>} the font info and the kerning, once read, by queue key */
    this.documents = new Map();
    this.groupIndex = indexGroups({});
    /** @type {Set<(event: StoreEvent) => void>} */
    this.listeners = new Set();
    /** @type {Map<string, Glyph>} the glyph a drag started from */
    this.gestures = new Map();
    /** @type {{from: string, to: string} | null} a rename on its way: neither name is saved or read meanwhile */
    this.renaming = null;
    this.queue = new SaveQueue((name) => this.send(name), (name) => this.dirty(name), debounce,
                               () => this.emit({ type: 'state' }));
    /** @param {string} name */
    this.lookup = (name) => this.entries.get(name)?.glyph ?? null;
  }

  /** @param {(event: StoreEvent) => void} listener */
  subscribe(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** @param {StoreEvent} event */
  emit(event) {
    for (const listener of this.listeners) listener(event);
  }

  /** @returns {FontDocument<Record<string, unknown>> | undefined} */
  get infoDocument() {
    return this.documents.get(INFO_KEY);
  }

  /** @returns {FontDocument<import('../model/kerning.js').Kerning> | undefined} */
  get kerningDocument() {
    return this.documents.get(KERNING_KEY);
  }

  /** The font info: what the canvas draws metrics from. */
  get info() {
    return this.infoDocument?.value ?? {};
  }

  get kerning() {
    return this.kerningDocument?.value ?? { groups: {}, kerning: {} };
  }

  /** The vertical metrics the canvas and the overview draw with, from the font info. */
  metrics() {
    /** @param {string} key @param {number} fallback */
    const number = (key, fallback) => (typeof this.info[key] === 'number' ? /** @type {number} */ (this.info[key]) : fallback);
    const unitsPerEm = number('unitsPerEm', 1000);
    return {
      unitsPerEm,
      ascender: number('ascender', unitsPerEm * 0.75),
      descender: number('descender', -unitsPerEm * 0.25),
      xHeight: number('xHeight', unitsPerEm * 0.5),
      capHeight: number('capHeight', unitsPerEm * 0.7),
    };
  }

  get readOnly() {
    return this.project?.readOnly ?? null;
  }

  async load() {
    this.project = await this.api.project();
    if (!this.project.sources.some((source) => source.id === this.source)) {
      this.source = this.project.sources[0]?.id ?? '';
    }
    await this.loadSource();
  }

  /** @param {string} id */
  async selectSource(id) {
    if (id === this.source) return;
    if (!(await this.queue.settled())) throw new Error('The edits of this source are not saved yet.');
    this.source = id;
    this.layer = null;
    await this.loadSource();
  }

  /** Edits another layer of the source: null for the source's own. @param {string | null} layer */
  async selectLayer(layer) {
    if (layer === this.layer) return;
    if (!(await this.queue.settled())) throw new Error('The edits of this layer are not saved yet.');
    this.layer = layer;
    this.setGlyphs(await this.api.outlines(this.source, layer));
    this.emit({ type: 'layers' });
  }

  /** A new empty layer in the source. @param {string} name */
  async addLayer(name) {
    if (!this.api.addLayer) throw new Error('This project has one layer.');
    await this.api.addLayer(this.source, name);
    await this.loadLayers();
  }

  async loadLayers() {
    this.layers = await this.api.layers(this.source).catch(() => []);
    this.emit({ type: 'layers' });
  }

  async loadSource() {
    const source = this.source;
    this.documents.clear();
    const [glyphs, info] = await Promise.all([this.api.outlines(source, this.layer),
                                              this.api.fontInfo(source).catch(() => null)]);
    if (info) this.documents.set(INFO_KEY, this.document('Font Settings', info, source, 'info'));
    // Once, with the metrics the overview draws with.
    this.setGlyphs(glyphs);
    // The kerning and the layers are not needed for the first paint.
    this.loadLayers();
    this.api.kerning(source).then((data) => {
      if (source !== this.source) return;
      this.documents.set(KERNING_KEY, this.document('Kerning', data, source, 'kerning'));
      this.groupIndex = indexGroups(data.value.groups);
      this.emit({ type: 'kerning' });
    }, () => {});
  }

  /** @param {Glyph[]} glyphs */
  setGlyphs(glyphs) {
    this.entries = new Map(glyphs.map((glyph) => [glyph.name, this.entry(glyph)]));
    this.names = glyphs.map((glyph) => glyph.name);
    this.emit({ type: 'glyphs' });
  }

  /**
   * @param {string} label @param {{value: any, revision: string}} loaded @param {string} source
   * @param {'info' | 'kerning'} kind
   */
  document(label, loaded, source, kind) {
    const api = this.api;
    /** @type {import('./font_document.js').DocumentCalls<any>} */
    const calls = kind === 'info'
      ? { read: () => api.fontInfo(source), write: (value, revision) => api.putFontInfo(source, value, revision) }
      : { read: () => api.kerning(source), write: (value, revision) => api.putKerning(source, value, revision) };
    return new FontDocument(label, loaded, calls, () => {
      if (kind === 'kerning') this.groupIndex = indexGroups(this.kerning.groups);
      this.emit({ type: kind });
      this.emit({ type: 'state' });
    });
  }

  /** The user changed the font info or the kerning: saved as a glyph's edit is.
   * @param {'info' | 'kerning'} kind @param {any} value */
  editDocument(kind, value) {
    const key = kind === 'info' ? INFO_KEY : KERNING_KEY;
    const document = this.documents.get(key);
    if (!document || this.readOnly) return;
    document.edit(value);
    this.queue.touch(key);
  }

  /** @param {Glyph} glyph @returns {Entry} */
  entry(glyph) {
    return {
      glyph, revision: String(glyph.revision ?? '0'), history: emptyHistory(), state: 'saved', error: '',
      version: 0, acknowledged: 0, theirs: null, changedElsewhere: false,
    };
  }

  /** @param {string} name */
  dirty(name) {
    const document = this.documents.get(name);
    if (document) return document.dirty();
    const entry = this.entries.get(name);
    return !!entry && entry.version !== entry.acknowledged;
  }

  /** @param {string} name */
  glyph(name) {
    return this.lookup(name);
  }

  /** @param {string} name */
  must(name) {
    const entry = this.entries.get(name);
    if (!entry) throw new Error(`No glyph "${name}"`);
    return entry;
  }

  /**
   * Applies an edit and records its inverse for undo.
   * @param {string} name @param {Edit} edit
   */
  edit(name, edit) {
    if (!edit.length || this.readOnly) return;
    const entry = this.must(name);
    const applied = applyEdit(entry.glyph, edit);
    this.changed(name, applied.glyph, record(entry.history, applied.inverse));
  }

  /** A drag starts: its edits are shown as they come and recorded once, at the end.
   * @param {string} name */
  beginGesture(name) {
    this.gestures.set(name, this.must(name).glyph);
  }

  /** @param {string} name @param {Edit} edit the whole drag so far, from where it started */
  updateGesture(name, edit) {
    const start = this.gestures.get(name);
    if (!start || this.readOnly) return;
    this.changed(name, applyEdit(start, edit).glyph, this.must(name).history);
  }

  /** @param {string} name @param {Edit} edit */
  endGesture(name, edit) {
    const start = this.gestures.get(name);
    this.gestures.delete(name);
    if (!start || this.readOnly) return;
    if (!edit.length) {
      // A drag that ends where it started puts back the glyph it started from.
      if (this.must(name).glyph !== start) this.changed(name, start, this.must(name).history);
      return;
    }
    const applied = applyEdit(start, edit);
    this.changed(name, applied.glyph, record(this.must(name).history, applied.inverse));
  }

  /** @param {string} name */
  canUndo(name) {
    return !!this.entries.get(name)?.history.undo.length;
  }

  /** @param {string} name */
  canRedo(name) {
    return !!this.entries.get(name)?.history.redo.length;
  }

  /** @param {string} name */
  undo(name) {
    const entry = this.entries.get(name);
    const result = entry && !this.readOnly && undo(entry.history, entry.glyph);
    if (result) this.changed(name, result.glyph, result.history);
    return !!result;
  }

  /** @param {string} name */
  redo(name) {
    const entry = this.entries.get(name);
    const result = entry && !this.readOnly && redo(entry.history, entry.glyph);
    if (result) this.changed(name, result.glyph, result.history);
    return !!result;
  }

  /** @param {string} name @param {Glyph} glyph @param {History} history */
  changed(name, glyph, history) {
    const entry = this.must(name);
    entry.glyph = glyph;
    entry.history = history;
    entry.version += 1;
    if (entry.state !== 'conflict') entry.state = 'pending';
    this.queue.touch(name);
    this.emit({ type: 'glyph', name });
    this.emit({ type: 'state' });
  }

  /**
   * New empty glyphs at the end of the glyph order, saved as any edit is; names the font has
   * already are left out. Returns the names added.
   * @param {{name: string, unicodes: number[]}[]} wanted
   */
  addGlyphs(wanted) {
    const added = [];
    for (const { name, unicodes } of wanted) {
      if (this.entries.has(name) || !name) continue;
      const entry = this.entry(emptyGlyph(name, unicodes, 500));
      entry.version = 1;
      entry.state = 'pending';
      this.entries.set(name, entry);
      this.names.push(name);
      this.queue.touch(name);
      added.push(name);
    }
    if (added.length) {
      this.emit({ type: 'glyphs' });
      this.emit({ type: 'state' });
    }
    return added;
  }

  /**
   * One save of a glyph as it stands now, with the revision it was last acknowledged at.
   * @param {string} name @returns {Promise<import('./save_queue.js').Outcome>}
   */
  async send(name) {
    const document = this.documents.get(name);
    if (document) return document.send();
    if (name === this.renaming?.from) return 'held';
    const entry = this.entries.get(name);
    if (!entry || entry.version === entry.acknowledged || entry.state === 'conflict') return 'held';
    const version = entry.version;
    const glyph = entry.glyph;
    entry.state = 'saving';
    this.emit({ type: 'state' });
    try {
      const { revision } = await this.api.putGlyph(this.source, glyph, entry.revision, this.layer);
      entry.revision = revision;
      entry.acknowledged = version;
      entry.glyph = entry.glyph === glyph ? { ...glyph, revision } : entry.glyph;
      entry.state = entry.version === version ? 'saved' : 'pending';
      entry.error = '';
      this.emit({ type: 'state' });
      return 'done';
    } catch (error) {
      const status = error instanceof ApiError ? error.status : 0;
      entry.error = error instanceof Error ? error.message : String(error);
      if (status === 412) {
        await this.conflict(name, entry);
        return 'held';
      }
      entry.state = 'failed';
      this.emit({ type: 'state' });
      // A refusal that will not pass by itself (read-only, a name or value the back end does not
      // take) waits for the user; anything else is tried again.
      return status === 0 || status >= 500 ? 'retry' : 'held';
    }
  }

  /**
   * Someone saved this glyph meanwhile: the page keeps the user's version and fetches theirs.
   * @param {string} name @param {Entry} entry
   */
  async conflict(name, entry) {
    entry.state = 'conflict';
    try {
      entry.theirs = await this.api.glyph(this.source, name, this.layer);
    } catch (error) {
      // Deleted meanwhile: theirs is no glyph, and keeping mine creates it again.
      if (error instanceof ApiError && error.status === 404) entry.theirs = { ...emptyGlyph(name), revision: '0' };
      else throw error;
    }
    this.emit({ type: 'state' });
    this.emit({ type: 'glyph', name });
  }

  /** The user's version stays: it is saved over theirs. @param {string} name */
  keepMine(name) {
    const document = this.documents.get(name);
    if (document) {
      if (document.keepMine()) this.queue.touch(name, 0);
      return;
    }
    const entry = this.must(name);
    if (!entry.theirs) return;
    entry.revision = String(entry.theirs.revision ?? '0');
    entry.theirs = null;
    entry.changedElsewhere = false;
    entry.state = 'pending';
    this.queue.touch(name, 0);
    this.emit({ type: 'state' });
  }

  /** Their version replaces the user's, as an edit the user can undo. @param {string} name */
  takeTheirs(name) {
    const document = this.documents.get(name);
    if (document) {
      document.takeTheirs();
      return;
    }
    const entry = this.must(name);
    const theirs = entry.theirs;
    if (!theirs) return;
    const applied = applyEdit(entry.glyph, CONTENT.filter((key) => key in theirs || key in entry.glyph)
      .map((key) => set([key], /** @type {any} */ (theirs)[key])));
    entry.glyph = { ...applied.glyph, revision: theirs.revision };
    entry.history = record(entry.history, applied.inverse);
    entry.revision = String(theirs.revision ?? '0');
    entry.theirs = null;
    entry.changedElsewhere = false;
    entry.acknowledged = entry.version;
    entry.state = 'saved';
    this.emit({ type: 'glyph', name });
    this.emit({ type: 'state' });
  }

  /**
   * Renames a glyph through the API, which also renames it where other glyphs use it as a
   * component (and, in the UFO's default layer, in the kerning): those are read again. Its undo
   * history stays with it. Everything is saved first, so that no save names the old glyph after.
   * @param {string} name @param {string} newName
   */
  async renameGlyph(name, newName) {
    const refused = glyphNameError(newName);
    if (refused) throw new Error(refused);
    if (newName === name) return;
    if (this.entries.has(newName)) throw new Error(`The font has a glyph “${newName}” already.`);
    if (!this.api.renameGlyph) throw new Error('Glyphs of a cloud project cannot be renamed.');
    if (!(await this.queue.settled())) throw new Error('The edits of this source are not saved yet.');
    const entry = this.must(name);
    const users = this.names.filter((each) => this.glyph(each)?.components.some((c) => c.base === name));
    this.renaming = { from: name, to: newName };
    let revision;
    try {
      ({ revision } = await this.api.renameGlyph(this.source, this.layer, name, newName, entry.revision));
    } finally {
      this.renaming = null;
    }
    this.entries.delete(name);
    this.entries.set(newName, entry);
    entry.glyph = { ...entry.glyph, name: newName, revision };
    entry.revision = revision;
    this.names = this.names.map((each) => (each === name ? newName : each));
    // Edits made while the call was on its way are saved under the new name.
    if (this.dirty(newName)) this.queue.touch(newName, 0);
    this.emit({ type: 'renamed', from: name, to: newName });
    this.emit({ type: 'glyphs' });
    await this.refresh(users);
    await this.kerningDocument?.reload();
  }

  /** A notice from the back end. @param {Notice} notice */
  async notice(notice) {
    if (notice.kind === 'reload') {
      const names = this.names.filter((name) => !this.dirty(name));
      await this.refresh(names);
      return;
    }
    if (notice.source !== null && notice.source !== this.source) return;
    if (notice.kind === 'layers') {
      await this.loadLayers();
      return;
    }
    if (notice.kind !== 'glyphs') {
      await this.documents.get(notice.kind === 'info' ? INFO_KEY : KERNING_KEY)?.reload();
      return;
    }
    if (notice.layer !== this.layer) return;
    const names = notice.names.filter((name) => {
      const known = notice.revisions?.[name];
      return known === undefined || known !== this.entries.get(name)?.revision;
    });
    await this.refresh(names);
  }

  /**
   * Reads glyphs again after a change elsewhere: one without unsaved edits takes the new
   * version; one with unsaved edits keeps them and says that it changed elsewhere.
   * @param {string[]} names
   */
  async refresh(names) {
    let listChanged = false;
    for (const name of names) {
      const entry = this.entries.get(name);
      if (entry && (entry.state === 'saving' || this.queue.running.has(name))) continue;
      // The rename's notice may come before its answer: the rename puts both names right.
      if (name === this.renaming?.from || name === this.renaming?.to) continue;
      let glyph;
      try {
        glyph = await this.api.glyph(this.source, name, this.layer);
      } catch (error) {
        if (!(error instanceof ApiError && error.status === 404) || !entry || this.dirty(name)) continue;
        this.entries.delete(name);
        this.names = this.names.filter((each) => each !== name);
        listChanged = true;
        continue;
      }
      const current = this.entries.get(name);
      if (!current) {
        this.entries.set(name, this.entry(glyph));
        this.names.push(name);
        listChanged = true;
      } else if (String(glyph.revision) === current.revision) {
        continue;
      } else if (this.dirty(name) || current.state === 'conflict') {
        current.changedElsewhere = true;
        current.theirs = glyph;
        this.emit({ type: 'state' });
      } else {
        current.glyph = glyph;
        current.revision = String(glyph.revision);
        current.changedElsewhere = false;
        this.emit({ type: 'glyph', name });
      }
    }
    if (listChanged) this.emit({ type: 'glyphs' });
  }

  /** The save state of the whole font, its worst glyph first. @returns {{state: SaveState, error: string, name: string}} */
  summary() {
    const order = ['conflict', 'failed', 'saving', 'pending', 'saved'];
    let worst = { state: /** @type {SaveState} */ ('saved'), error: '', name: '' };
    const all = [...this.entries, ...[...this.documents.values()].map((document) => [document.label, document])];
    for (const [name, { state, error }] of /** @type {[string, {state: SaveState, error: string}][]} */ (all)) {
      if (order.indexOf(state) < order.indexOf(worst.state)) worst = { state, error, name };
    }
    return worst;
  }
}

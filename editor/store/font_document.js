// A part of the font saved whole with one revision: the font info, or the kerning and groups of
// a source. A change is saved through the save queue as a glyph's is; a save refused with 412
// keeps the user's version and fetches the other one until the user chooses, as for a glyph.
import { ApiError } from './api.js';

/** @typedef {import('./font_store.js').SaveState} SaveState */

/**
 * @template T
 * @typedef {{read: () => Promise<{value: T, revision: string}>,
 *            write: (value: T, revision: string) => Promise<{revision: string}>}} DocumentCalls
 */

/** @template T */
export class FontDocument {
  /**
   * @param {string} label what the save status calls it
   * @param {{value: T, revision: string}} loaded @param {DocumentCalls<T>} calls
   * @param {() => void} changed called whenever the value or the save state changes
   */
  constructor(label, loaded, calls, changed) {
    this.label = label;
    this.value = loaded.value;
    this.revision = loaded.revision;
    this.calls = calls;
    this.changed = changed;
    /** @type {SaveState} */
    this.state = 'saved';
    this.error = '';
    this.version = 0;
    this.acknowledged = 0;
    /** @type {T | null} the other version, while the user chooses */
    this.theirs = null;
    /** @type {string} the revision of the other version */
    this.theirRevision = '';
  }

  dirty() {
    return this.version !== this.acknowledged;
  }

  /** The user changed it: the new value stands and waits for the save queue. @param {T} value */
  edit(value) {
    this.value = value;
    this.version += 1;
    if (this.state !== 'conflict') this.state = 'pending';
    this.changed();
  }

  /** One save of the value as it stands now. @returns {Promise<import('./save_queue.js').Outcome>} */
  async send() {
    if (!this.dirty() || this.state === 'conflict') return 'held';
    const version = this.version;
    this.state = 'saving';
    this.changed();
    try {
      this.revision = (await this.calls.write(this.value, this.revision)).revision;
      this.acknowledged = version;
      this.state = this.dirty() ? 'pending' : 'saved';
      this.error = '';
      this.changed();
      return 'done';
    } catch (error) {
      const status = error instanceof ApiError ? error.status : 0;
      this.error = error instanceof Error ? error.message : String(error);
      if (status === 412) {
        let theirs;
        try {
          theirs = await this.calls.read();
        } catch (failure) {
          this.state = 'failed';
          this.error = failure instanceof Error ? failure.message : String(failure);
          this.changed();
          return 'retry';
        }
        this.state = 'conflict';
        this.theirs = theirs.value;
        this.theirRevision = theirs.revision;
        this.changed();
        return 'held';
      }
      this.state = 'failed';
      this.changed();
      return status === 0 || status >= 500 ? 'retry' : 'held';
    }
  }

  /** The user's version is saved over theirs: returns whether there was a choice to make. */
  keepMine() {
    if (this.theirs === null) return false;
    this.revision = this.theirRevision;
    this.theirs = null;
    this.state = 'pending';
    this.changed();
    return true;
  }

  /** Their version replaces the user's. */
  takeTheirs() {
    if (this.theirs === null) return;
    this.value = this.theirs;
    this.revision = this.theirRevision;
    this.theirs = null;
    this.acknowledged = this.version;
    this.state = 'saved';
    this.changed();
  }

  /** Changed elsewhere: read again, unless the user's edits wait to be saved (their save meets
   * the 412 and the user chooses then). */
  async reload() {
    if (this.dirty() || this.state === 'saving' || this.state === 'conflict') return;
    const loaded = await this.calls.read();
    if (this.dirty() || loaded.revision === this.revision) return;
    this.value = loaded.value;
    this.revision = loaded.revision;
    this.changed();
  }
}

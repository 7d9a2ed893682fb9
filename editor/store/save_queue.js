// When to save: a key (a glyph) is saved once its edits have paused for the debounce time, one
// save per key at a time; a failed save is tried again later, doubling the wait. `settled` tells
// whoever must wait (closing the project) when nothing is left to save, or that something cannot
// be saved.

/**
 * What one save attempt came to: done (the key may still have newer edits: it is saved again),
 * retry (a failure that may pass), or held (nothing to do until the user acts or edits again).
 * @typedef {'done' | 'retry' | 'held'} Outcome
 */

const RETRY_MS = [1000, 2000, 4000, 8000, 15000];

export class SaveQueue {
  /**
   * @param {(key: string) => Promise<Outcome>} save sends the key's current state
   * @param {(key: string) => boolean} dirty whether the key has edits the back end has not acknowledged
   * @param {number} delay the debounce, in milliseconds
   * @param {(key: string) => void} [retrying] told when a failed key's next try is set
   */
  constructor(save, dirty, delay = 300, retrying = () => {}) {
    this.save = save;
    this.dirty = dirty;
    this.delay = delay;
    this.retrying = retrying;
    /** @type {Map<string, ReturnType<typeof setTimeout>>} */
    this.timers = new Map();
    /** @type {Set<string>} */
    this.running = new Set();
    /** @type {Map<string, number>} */
    this.failures = new Map();
    /** @type {Set<string>} */
    this.held = new Set();
    /** @type {Set<() => void>} */
    this.waiters = new Set();
    /** @type {Map<string, number>} when a failed key is tried again (Date.now() time) */
    this.retryAt = new Map();
  }

  /** The key was edited: save it after the debounce. @param {string} key */
  touch(key, delay = this.delay) {
    this.held.delete(key);
    this.retryAt.delete(key);
    clearTimeout(this.timers.get(key));
    this.timers.set(key, setTimeout(() => this.start(key), delay));
  }

  /** Saves everything pending now, without the debounce. */
  flushNow() {
    for (const key of [...this.timers.keys()]) {
      clearTimeout(this.timers.get(key));
      this.start(key);
    }
  }

  /** @param {string} key */
  async start(key) {
    this.timers.delete(key);
    if (this.running.has(key)) return;  // the running save starts the next one when it ends
    this.running.add(key);
    /** @type {Outcome} */
    let outcome;
    try {
      outcome = await this.save(key);
    } catch {
      outcome = 'retry';
    }
    this.running.delete(key);
    if (outcome === 'held') {
      this.held.add(key);
    } else if (outcome === 'retry') {
      const failures = (this.failures.get(key) ?? 0) + 1;
      this.failures.set(key, failures);
      const wait = RETRY_MS[Math.min(failures - 1, RETRY_MS.length - 1)];
      this.touch(key, wait);
      this.retryAt.set(key, Date.now() + wait);
      this.retrying(key);
    } else {
      this.failures.delete(key);
      if (this.dirty(key) && !this.timers.has(key)) this.touch(key, 0);
    }
    this.notify();
  }

  notify() {
    for (const waiter of [...this.waiters]) waiter();
  }

  /** True when no key is waiting, saving, or held with unsaved edits. */
  idle() {
    return !this.timers.size && !this.running.size && ![...this.held].some((key) => this.dirty(key));
  }

  /**
   * Saves what is pending at once and resolves when everything is acknowledged (true), or as
   * soon as a save fails or is held with edits left (false): the caller tells the user.
   * @returns {Promise<boolean>}
   */
  settled() {
    this.flushNow();
    return new Promise((resolve) => {
      const check = () => {
        const stuck = [...this.held].some((key) => this.dirty(key)) || this.failures.size > 0;
        if (this.idle() || (stuck && !this.running.size)) {
          this.waiters.delete(check);
          resolve(this.idle());
        }
      };
      this.waiters.add(check);
      check();
    });
  }
}

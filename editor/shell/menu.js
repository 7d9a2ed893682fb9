// The native menu bar in step with the page: which items are enabled and checked is reported with
// update_menu whenever it changes, and a chosen item arrives as a 'desktop-menu' event naming its
// label. Items the page has no action for are never reported enabled.
import { hasBridge, invoke } from './bridge.js';

/**
 * An action of the page behind a menu label: whether it can run now, whether its item is
 * checked, and what it does.
 * @typedef {{run: () => unknown, enabled?: () => boolean, checked?: () => boolean}} MenuAction
 */

export class Menu {
  /** @param {Record<string, MenuAction>} actions @param {(error: unknown) => void} report */
  constructor(actions, report) {
    this.actions = actions;
    this.report = report;
    this.last = '';
    this.scheduled = false;
    window.addEventListener('desktop-menu', (event) => {
      this.choose(/** @type {CustomEvent} */ (event).detail);
    });
  }

  /** @param {unknown} label */
  choose(label) {
    const action = typeof label === 'string' ? this.actions[label] : undefined;
    if (!action || (action.enabled && !action.enabled())) return;
    try {
      Promise.resolve(action.run()).catch(this.report);
    } catch (error) {
      this.report(error);
    }
  }

  /** The lists update_menu sends, as they stand. */
  state() {
    const enabled = [];
    const checked = [];
    for (const [label, action] of Object.entries(this.actions)) {
      if (!action.enabled || action.enabled()) enabled.push(label);
      if (action.checked?.()) checked.push(label);
    }
    return { enabled, checked };
  }

  /** Reports the state after the current task, once however many changes it made. */
  update() {
    if (this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => {
      this.scheduled = false;
      const state = this.state();
      const text = JSON.stringify(state);
      if (text === this.last || !hasBridge()) return;
      this.last = text;
      invoke('update_menu', state).catch(this.report);
    });
  }
}

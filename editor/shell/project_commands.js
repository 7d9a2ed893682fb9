// The shell's commands for the open project: export, duplicate, new windows, and closing, which
// waits until the back end has acknowledged the last save.
import { call, callCloud } from '../store/api.js';
import { invoke } from './bridge.js';
import { logged } from './developer_panel.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */

// The launcher actions an editor can hand over when it closes its project.
export const LAUNCHER_ACTIONS = ['New UFO…', 'Import Font…', 'Open Recent…', 'Open Cloud Project…'];

/**
 * @param {FontStore} store @param {string | null} cloudUid
 * @param {(text: string) => void} tell shows a text to the user
 */
export function projectCommands(store, cloudUid, tell) {
  /** Waits for every save; false (and the user told why) when something could not be saved. */
  async function saved() {
    if (await store.queue.settled()) return true;
    const { name, error } = store.summary();
    tell(`“${name}” is not saved${error ? `: ${error}` : ''}. The project stays open so nothing is lost.`);
    return false;
  }

  return {
    /** @param {string} format @param {string | null} [instance] a family's instance, interpolated */
    async exportFont(format, instance = null) {
      if (!(await saved())) return;
      if (cloudUid) {
        const prepared = await callCloud('/desktop/client/font_ticket', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ uid: cloudUid, format }),
        });
        await logged('save_cloud_export', () => invoke('save_cloud_export', { ticket: prepared.ticket, format, name: prepared.name }));
        return;
      }
      const prepared = await call('/api/export', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(instance ? { format, instance } : { format }),
      });
      await logged('save_export', () => invoke('save_export', { token: prepared.token, format, name: prepared.name }));
    },

    async duplicate() {
      if (!(await saved())) return;
      const project = await store.api.project();
      await logged('duplicate_project', () => invoke('duplicate_project', { revision: project.revision }));
    },

    /** @param {string} [action] a launcher action for the new window */
    newWindow(action) {
      return logged('new_project_window', () => invoke('new_project_window', action ? { action } : {}));
    },

    /** @param {string} [next] what the window does after: 'close-window' or a launcher action */
    async close(next) {
      if (!(await saved())) return;
      await logged(`close_project ${JSON.stringify(next ?? null)}`, () => invoke('close_project', next === undefined ? {} : { next }));
    },
  };
}

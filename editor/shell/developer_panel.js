// The developer panel (Ctrl+Alt+D): a button for every shell command a project page can ask for,
// including those no menu item leads to (drafts, the original of a family, family folders), and
// a log of each command's answer or failure text as the shell sent it.
import { call } from '../store/api.js';
import { invoke } from './bridge.js';

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/** Writes one line to the log. @param {string} text @param {boolean} [failed] */
export function log(text, failed = false) {
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString()}  ${text}`;
  if (failed) item.className = 'error';
  $('log').append(item);
}

/**
 * Runs a command and logs what came of it; the answer is passed on and a failure thrown again,
 * for the caller to show.
 * @template T @param {string} label @param {() => Promise<T>} action @returns {Promise<T>}
 */
export async function logged(label, action) {
  try {
    const result = await action();
    log(`${label} → ${JSON.stringify(result === undefined ? null : result)}`);
    return result;
  } catch (error) {
    log(`${label} failed: ${error instanceof Error ? error.message : String(error)}`, true);
    throw error;
  }
}

/**
 * @param {{commands: ReturnType<typeof import('./project_commands.js').projectCommands>,
 *          store: import('../store/font_store.js').FontStore, isCloud: boolean,
 *          tell: (text: unknown) => void}} parts
 */
export function wireDeveloperPanel({ commands, store, isCloud, tell }) {
  const panel = $('developer');
  for (const element of panel.querySelectorAll('[data-local]')) /** @type {HTMLElement} */ (element).hidden = isCloud;
  /** @param {string} id @param {() => Promise<unknown>} action */
  const button = (id, action) => $(id).addEventListener('click', () => {
    action().catch(() => {});
  });
  /** @param {string} id */
  const value = (id) => /** @type {HTMLSelectElement} */ ($(id)).value;
  button('export', () => commands.exportFont(value('export-format')).catch(tell));
  button('duplicate', () => commands.duplicate().catch(tell));
  button('save-draft', () => logged('save_project_draft', async () => {
    const snapshot = JSON.stringify({ project: store.project, source: store.source, glyphs: store.names.map((name) => store.glyph(name)) });
    return invoke('save_project_draft', { snapshot });
  }));
  button('open-original', () => logged('open_original', () => invoke('open_original')));
  button('choose-family', () => logged('choose_family_folder', () => invoke('choose_family_folder')));
  button('write-family', () => logged('api/family', () => call('/api/family', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
  })));
  button('remember-family', () => logged('remember_family', () => invoke('remember_family')));
  button('close-project', () => commands.close().catch(tell));
  button('close-with-next', () => commands.close(value('close-next')).catch(tell));
  button('new-window', () => commands.newWindow(value('new-window-action') || undefined).catch(tell));
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && event.altKey && !event.shiftKey && event.key.toLowerCase() === 'd') {
      panel.hidden = !panel.hidden;
      event.preventDefault();
    }
  });
}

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
  store.subscribe((event) => {
    if (event.type === 'glyphs') showImages(store.project?.images ?? []);
  });
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && event.altKey && !event.shiftKey && event.key.toLowerCase() === 'd') {
      panel.hidden = !panel.hidden;
      event.preventDefault();
    }
  });
}

/**
 * A path segment for a name the page did not make: only what would break the path is escaped,
 * so a signed id reaches the service exactly as written.
 * @param {string} text
 */
function pathSegment(text) {
  return encodeURIComponent(text).replace(/%(21|24|26|27|28|29|2A|2B|2C|3B|3D|3A|40)/g,
                                          (escape) => decodeURIComponent(escape));
}

/**
 * A cloud project's stored images, fetched through the shell's image path by their signed ids.
 * @param {import('../store/api.js').StoredImage[]} images
 */
function showImages(images) {
  const list = $('image-list');
  for (const old of list.querySelectorAll('img')) URL.revokeObjectURL(/** @type {HTMLImageElement} */ (old).src);
  list.replaceChildren(...images.map((image) => {
    const item = document.createElement('li');
    const picture = document.createElement('img');
    picture.alt = image.filename;
    item.append(picture, image.filename);
    fetch(`/rails/active_storage/blobs/${pathSegment(image.signed_id)}/${pathSegment(image.filename)}`)
      .then((response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        return response.blob();
      })
      .then((blob) => {
        picture.src = URL.createObjectURL(blob);
      })
      .catch((error) => log(`Image ${image.filename} failed: ${error.message}`, true));
    return item;
  }));
}

// The reference editor page of kavlo-local: lists the project's glyphs and offers a button for
// every command that an editor page can ask of the kavlo shell, so the shell can be driven by
// hand. All requests are relative to the page's own origin, which the shell proxies.
// The same page edits a cloud project when the shell shows it at /edit/<uid> (cloud.js).
'use strict';

const LAUNCHER_ACTIONS = ['New UFO…', 'Import Font…', 'Open Recent…', 'Open Project…',
                          'Open Cloud Project…'];
const MENU_ITEMS = ['New Window', 'Duplicate Project…', 'Export Font…', 'Close Project',
                    ...LAUNCHER_ACTIONS];

const state = { project: null, master: null };
const cloud = typeof createCloudEditor === 'function' && cloudProjectUid(location.pathname)
  ? createCloudEditor(cloudProjectUid(location.pathname)) : null;
const $ = (id) => document.getElementById(id);

function log(text, failed = false) {
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString()}  ${text}`;
  if (failed) item.className = 'error';
  $('log').append(item);
  item.scrollIntoView({ block: 'nearest' });
}

function invoke(name, args = {}) {
  const bridge = window.kavlo;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject(new Error('No desktop bridge: this page runs outside kavlo.'));
  }
  return bridge.invoke(name, args);
}

async function api(path, options = {}) {
  const response = await fetch(`/api/${path}`, options);
  const body = await response.json().catch(() => null);
  if (!response.ok) throw new Error((body && body.error) || `HTTP ${response.status}`);
  return body;
}

function postJson(path, value) {
  return api(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                     body: JSON.stringify(value) });
}

// Runs one action and logs its outcome; command errors are shown exactly as the shell sent them.
async function run(label, action) {
  try {
    const result = await action();
    log(`${label} → ${JSON.stringify(result === undefined ? null : result)}`);
    return result;
  } catch (error) {
    log(`${label} failed: ${error && error.message !== undefined ? error.message : error}`, true);
    return undefined;
  }
}

function showGlyphs(list) {
  const items = list.glyphs.map((glyph) => {
    const item = document.createElement('li');
    item.dataset.name = glyph.name;
    const character = document.createElement('span');
    character.className = 'character';
    character.textContent = glyph.unicodes.length ? String.fromCodePoint(glyph.unicodes[0]) : '';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = glyph.name;
    const code = document.createElement('span');
    code.className = 'code';
    code.textContent = glyph.unicodes
      .map((unicode) => `U+${unicode.toString(16).toUpperCase().padStart(4, '0')}`).join(' ');
    item.append(character, name, code);
    return item;
  });
  $('glyphs').replaceChildren(...items);
  $('glyph-count').textContent = String(list.glyphs.length);
}

async function loadGlyphs() {
  const query = state.master ? `?source=${encodeURIComponent(state.master)}` : '';
  showGlyphs(await api(`glyphs${query}`));
}

async function loadProject() {
  const project = await api('project');
  state.project = project;
  if (!project.masters.some((master) => master.key === state.master)) {
    state.master = project.masters.length ? project.masters[0].key : null;
  }
  document.title = project.name;
  $('project-name').textContent = project.name;
  $('project-details').textContent = `${project.kind} · ${project.path} · revision ${project.revision}`;
  $('family-folder').textContent = project.family_folder ? `Folder: ${project.family_folder}` : '';
  const picker = $('master');
  picker.replaceChildren(...project.masters.map((master) => new Option(master.key, master.key)));
  picker.value = state.master || '';
  $('master-picker').hidden = project.masters.length < 2;
  await loadGlyphs();
}

function selectMaster(key) {
  if (!state.project || !state.project.masters.some((master) => master.key === key)) return false;
  state.master = key;
  $('master').value = key;
  loadGlyphs().catch((error) => log(`Glyphs failed: ${error.message}`, true));
  return true;
}

const actions = {
  exportFont: () => (cloud ? cloud.exportFont() : run('save_export', async () => {
    const format = $('export-format').value;
    const prepared = await postJson('export', { format });
    return invoke('save_export', { token: prepared.token, format, name: prepared.name });
  })),
  saveDraft: () => run('save_project_draft', async () => {
    const glyphs = await api(`glyphs${state.master ? `?source=${encodeURIComponent(state.master)}` : ''}`);
    const snapshot = JSON.stringify({ project: state.project, glyphs: glyphs.glyphs }, null, 2);
    return invoke('save_project_draft', { snapshot });
  }),
  duplicate: () => run('duplicate_project', async () => {
    await loadProject();
    return invoke('duplicate_project', { revision: state.project.revision });
  }),
  openOriginal: () => run('open_original', () => invoke('open_original')),
  chooseFamily: () => run('choose_family_folder', async () => {
    const chosen = await invoke('choose_family_folder');
    await loadProject();
    return chosen;
  }),
  writeFamily: () => run('api/family', async () => {
    const written = await postJson('family', {});
    await loadProject();
    return written;
  }),
  rememberFamily: () => run('remember_family', () => invoke('remember_family')),
  close: (next) => run(`close_project ${JSON.stringify(next === undefined ? null : next)}`,
                       () => invoke('close_project', next === undefined ? {} : { next })),
  newWindow: (action) => run('new_project_window',
                             () => invoke('new_project_window', action ? { action } : {})),
};

function handleMenu(label) {
  log(`desktop-menu ${JSON.stringify(label)}`);
  if (label === 'New Window') return actions.newWindow();
  if (label === 'Duplicate Project…') return cloud ? undefined : actions.duplicate();
  if (label === 'Export Font…') return actions.exportFont();
  if (label === 'Close Project') return actions.close();
  if (LAUNCHER_ACTIONS.includes(label)) return actions.close(label);
  return undefined;
}

function wire() {
  $('export').addEventListener('click', actions.exportFont);
  $('save-draft').addEventListener('click', actions.saveDraft);
  $('duplicate').addEventListener('click', actions.duplicate);
  $('open-original').addEventListener('click', actions.openOriginal);
  $('choose-family').addEventListener('click', actions.chooseFamily);
  $('write-family').addEventListener('click', actions.writeFamily);
  $('remember-family').addEventListener('click', actions.rememberFamily);
  $('close-project').addEventListener('click', () => actions.close());
  $('close-with-next').addEventListener('click', () => actions.close($('close-next').value));
  $('new-window').addEventListener('click', () => actions.newWindow($('new-window-action').value));
  $('master').addEventListener('change', (event) => selectMaster(event.target.value));

  window.addEventListener('project-close', (event) => {
    log(`project-close ${JSON.stringify(event.detail)}`);
    actions.close('close-window');
  });
  window.addEventListener('desktop-menu', (event) => handleMenu(event.detail));
  window.addEventListener('select-project-master', (event) => {
    const known = selectMaster(event.detail);
    log(`select-project-master ${JSON.stringify(event.detail)}${known ? '' : ' (unknown master)'}`);
  });
}

async function start() {
  wire();
  try {
    await (cloud ? cloud.start() : loadProject());
  } catch (error) {
    $('project-name').textContent = 'Could not load the project';
    log(`Loading failed: ${error.message}`, true);
  }
  if (window.kavlo) {
    const enabled = cloud ? cloud.menuItems : MENU_ITEMS;
    await run('update_menu', () => invoke('update_menu', { enabled, checked: [] }));
  }
  document.body.dataset.ready = 'true';
}

start();

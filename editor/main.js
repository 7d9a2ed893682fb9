// The editor page: a font overview, a glyph canvas with tools, the Properties panel and the save
// status, for a local project (served by kavlo-local at "/") and a cloud project (served by the
// shell at "/edit/<uid>") alike. This module only puts the parts together.
import { cloudApi, cloudProjectUid, localApi } from './store/api.js';
import { FontStore } from './store/font_store.js';
import { UiState } from './view/ui_state.js';
import { GlyphCanvas } from './view/glyph_canvas.js';
import { Overview } from './view/overview.js';
import { Properties } from './view/properties.js';
import { LayersPanel } from './view/layers_panel.js';
import { FontSettings } from './view/font_settings.js';
import { KerningPanel } from './view/kerning_panel.js';
import { SaveStatus } from './view/save_status.js';
import { TextLine } from './view/text_line.js';
import { Menu } from './shell/menu.js';
import { editorActions } from './shell/actions.js';
import { projectCommands } from './shell/project_commands.js';
import { wireDeveloperPanel } from './shell/developer_panel.js';

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

const uid = cloudProjectUid(location.pathname);
const store = new FontStore(uid ? cloudApi(uid) : localApi());
const ui = new UiState();

/** @param {unknown} text */
function tell(text) {
  const message = text instanceof Error ? text.message : String(text);
  $('message').textContent = message;
  $('message').hidden = !message;
}

const canvas = new GlyphCanvas(/** @type {HTMLCanvasElement} */ ($('glyph-canvas')), store, ui);
const overview = new Overview($('overview'), store, (name) => openGlyph(name));
const properties = new Properties($('properties'), store, ui, tell);
const panels = [properties, new LayersPanel($('layers'), store, ui, tell), new FontSettings($('font-settings'), store, ui),
                new KerningPanel($('kerning'), store, ui, tell)];
const status = new SaveStatus($('save-status'), store, ui);
const commands = projectCommands(store, uid, tell);
const textLine = new TextLine(/** @type {HTMLInputElement} */ ($('text-input')),
                              /** @type {HTMLCanvasElement} */ ($('text-canvas')), store, ui, (name) => openGlyph(name));

/** @param {string | null} name */
function openGlyph(name) {
  if (name === ui.glyph) return;
  canvas.endTool();
  ui.set({ glyph: name, selection: { points: new Set(), components: new Set(), anchors: new Set() } });
  if (name) {
    overview.current = name;
    requestAnimationFrame(() => canvas.fit());
  } else {
    requestAnimationFrame(() => {
      overview.render(true);
      overview.select(overview.current ?? '');
      $('overview').focus();
    });
  }
}

const actions = editorActions({ store, ui, canvas, overview, commands, openGlyph, tell, isCloud: !!uid });
const menu = new Menu(actions.menu, tell);
wireDeveloperPanel({ commands, store, isCloud: !!uid, tell });

function layout() {
  const editing = !!ui.glyph;
  $('overview-pane').hidden = editing;
  $('glyph-pane').hidden = !editing;
  $('glyph-title').textContent = ui.glyph ?? '';
  for (const button of document.querySelectorAll('#tools button')) {
    button.setAttribute('aria-pressed', String(/** @type {HTMLElement} */ (button).dataset.tool === ui.tool));
  }
  for (const panel of panels) panel.update();
  status.update();
  canvas.redraw();
  textLine.redraw();
  menu.update();
}

ui.subscribe(layout);
store.subscribe((event) => {
  if (event.type === 'glyphs') {
    overview.refresh();
    $('glyph-count').textContent = String(store.names.length);
  }
  else if (event.type === 'glyph') {
    overview.glyphChanged(event.name);
    if (event.name === ui.glyph || store.glyph(/** @type {string} */ (ui.glyph))?.components.some((c) => c.base === event.name)) {
      canvas.redraw();
      properties.update();
    }
    textLine.redraw();
  }
  if (event.type === 'kerning') textLine.redraw();
  if (event.type === 'info') {
    canvas.redraw();
    textLine.redraw();
    overview.render(true);
  }
  if (event.type === 'renamed' && ui.glyph === event.from) {
    overview.current = event.to;
    ui.set({ glyph: event.to });
  }
  if (['kerning', 'info', 'layers', 'glyphs'].includes(event.type)) for (const panel of panels) panel.update();
  if (event.type === 'state') {
    status.update();
    if (ui.glyph && !store.glyph(ui.glyph)) openGlyph(null);
  }
  menu.update();
});

$('search').addEventListener('input', (event) => overview.setQuery(/** @type {HTMLInputElement} */ (event.target).value));
$('cell-size').addEventListener('input', (event) => overview.setCellSize(Number(/** @type {HTMLInputElement} */ (event.target).value)));
$('source').addEventListener('change', (event) => {
  store.selectSource(/** @type {HTMLSelectElement} */ (event.target).value).catch(tell);
});
$('back').addEventListener('click', () => openGlyph(null));
$('message').addEventListener('click', () => tell(''));
for (const button of document.querySelectorAll('#tools button')) {
  button.addEventListener('click', () => actions.selectTool(/** @type {any} */ (/** @type {HTMLElement} */ (button).dataset.tool)));
}
document.addEventListener('keydown', (event) => actions.key(event));
document.addEventListener('paste', (event) => actions.paste(event));
window.addEventListener('project-close', (event) => {
  commands.close(/** @type {CustomEvent} */ (event).detail ?? 'close-window').catch(tell);
});
window.addEventListener('select-project-master', (event) => {
  const id = /** @type {CustomEvent} */ (event).detail;
  store.selectSource(id).then(() => {
    /** @type {HTMLSelectElement} */ ($('source')).value = id;
  }, tell);
});

async function start() {
  try {
    await store.load();
    const project = /** @type {import('./store/api.js').Project} */ (store.project);
    document.title = project.name;
    $('project-name').textContent = project.name;
    const picker = /** @type {HTMLSelectElement} */ ($('source'));
    picker.replaceChildren(...project.sources.map((source) => new Option(source.name, source.id)));
    picker.value = store.source;
    picker.hidden = project.sources.length < 2;
    store.api.watch((notice) => store.notice(notice).catch(tell), (live) => {
      document.body.dataset.live = String(live);
    });
  } catch (error) {
    $('project-name').textContent = 'Could not load the project';
    tell(error);
  }
  layout();
  $('overview').focus();
  document.body.dataset.ready = 'true';
  // The overview's first cells are on screen once the frame after this one starts.
  requestAnimationFrame(() => performance.mark('overview-painted'));
}

start();

// What the page does for each menu item and key: the native menu's labels mapped to actions, the
// keys the menu leaves to the page (tool letters, nudges), and the clipboard.
import { set, splice } from '../model/edits.js';
import { addAnchor, addComponent, decompose } from '../model/components.js';
import { deleteSelection, reverseContour } from '../model/contours.js';
import { glifToOutline, outlineToGlif } from '../model/glif.js';
import { parseGlyphList } from '../model/search.js';
import { turnSelection } from '../model/transform.js';
import { emptySelection, isEmpty, pointKey, selectAll, selectedContours } from '../model/selection.js';
import { ask } from '../view/dialogs.js';
import { LAUNCHER_ACTIONS } from './project_commands.js';

/** @typedef {import('../store/font_store.js').FontStore} FontStore */
/** @typedef {import('../view/ui_state.js').UiState} UiState */
/** @typedef {import('../view/ui_state.js').ToolName} ToolName */
/** @typedef {import('../view/glyph_canvas.js').GlyphCanvas} GlyphCanvas */
/** @typedef {import('../view/overview.js').Overview} Overview */
/** @typedef {import('./menu.js').MenuAction} MenuAction */
/** @typedef {import('../model/glyph.js').Glyph} Glyph */
/** @typedef {import('../model/glyph.js').Contour} Contour */
/** @typedef {import('../model/glyph.js').Component} Component */

const TOOLS = /** @type {ToolName[]} */ (['Move', 'Pen', 'Hand', 'Rectangle', 'Ellipse', 'Text']);
// Single keys that choose a tool, as the Tools menu shows them.
const TOOL_KEYS = { v: 'Move', p: 'Pen', h: 'Hand', r: 'Rectangle', l: 'Ellipse', t: 'Text' };
const EXPORT_FORMATS = ['otf', 'ttf', 'woff', 'woff2', 'zip'];
// A pasted or duplicated outline lands this far from the one it copies, when in the same glyph.
const DUPLICATE_OFFSET = 20;

/**
 * @param {{store: FontStore, ui: UiState, canvas: GlyphCanvas, overview: Overview,
 *          commands: ReturnType<typeof import('./project_commands.js').projectCommands>,
 *          openGlyph: (name: string | null) => void, tell: (text: unknown) => void, isCloud: boolean}} parts
 */
export function editorActions({ store, ui, canvas, overview, commands, openGlyph, tell, isCloud }) {
  /** Copied contours and components, kept here too: the system clipboard may refuse a page.
   * @type {{contours: Contour[], components: Component[]} | null} */
  let clipboard = null;
  /** The glyph they were copied from: pasted there, they land beside the originals. */
  let copiedFrom = '';

  const glyph = () => (ui.glyph ? store.glyph(ui.glyph) : null);
  const editing = () => !!glyph() && !store.readOnly;
  const hasSelection = () => editing() && !isEmpty(ui.selection);
  // Copy and Duplicate take contours and components; anchors alone give them nothing to do.
  const hasOutline = () => !!glyph() && (ui.selection.points.size > 0 || ui.selection.components.size > 0);

  /** @param {import('../model/edits.js').Edit} edit */
  const edit = (edit) => {
    if (ui.glyph) store.edit(ui.glyph, edit);
  };

  /** The selected contours (those with a selected point) and components, as they are. */
  function selectedOutline() {
    const g = /** @type {Glyph} */ (glyph());
    return {
      contours: selectedContours(ui.selection).map((c) => g.contours[c]),
      components: [...ui.selection.components].sort((a, b) => a - b).map((i) => g.components[i]),
    };
  }

  /** Adds contours and components to the open glyph and selects them.
   * @param {{contours: Contour[], components: Component[]}} outline @param {number} offset */
  function insertOutline(outline, offset) {
    const g = /** @type {Glyph} */ (glyph());
    const shifted = {
      contours: outline.contours.map((contour) => ({
        ...contour, points: contour.points.map((point) => ({ ...point, x: point.x + offset, y: point.y + offset })),
      })),
      components: outline.components.map((component) => {
        const [xx, xy, yx, yy, x, y] = component.transform;
        return { ...component, transform: [xx, xy, yx, yy, x + offset, y + offset] };
      }),
    };
    edit([splice(['contours'], g.contours.length, 0, shifted.contours),
          splice(['components'], g.components.length, 0, shifted.components)]);
    const selection = emptySelection();
    shifted.contours.forEach((contour, k) => contour.points.forEach((_, i) => selection.points.add(pointKey(g.contours.length + k, i))));
    shifted.components.forEach((_, k) => selection.components.add(g.components.length + k));
    ui.set({ selection });
  }

  function copy() {
    clipboard = selectedOutline();
    copiedFrom = ui.glyph ?? '';
    navigator.clipboard?.writeText(outlineToGlif(clipboard.contours, clipboard.components)).catch(() => {});
  }

  /** @param {ToolName} tool */
  function selectTool(tool) {
    if (tool === ui.tool) return;
    canvas.endTool();
    ui.set({ tool });
    // The Text tool types into the text line; the canvas then works as with Move.
    if (tool === 'Text') document.getElementById('text-input')?.focus();
  }

  async function addGlyphs() {
    const text = await ask({ title: 'Add Glyphs', label: 'Names or characters, one per line', multiline: true });
    if (text === null) return;
    const added = store.addGlyphs(parseGlyphList(text));
    if (added.length) overview.select(added[0]);
  }

  async function addComponentAsk() {
    const base = await ask({ title: 'Add Component', label: 'Glyph name' });
    if (base === null || !base.trim()) return;
    if (!store.glyph(base.trim())) throw new Error(`The font has no glyph “${base.trim()}”.`);
    if (base.trim() === ui.glyph) throw new Error('A glyph cannot use itself as a component.');
    edit(addComponent(/** @type {Glyph} */ (glyph()), base.trim()));
  }

  async function addAnchorAsk() {
    const name = await ask({ title: 'Add Anchor at Origin', label: 'Anchor name', value: 'top' });
    if (name !== null && name.trim()) edit(addAnchor(/** @type {Glyph} */ (glyph()), name.trim()));
  }

  async function exportFont() {
    const chosen = /** @type {HTMLSelectElement | null} */ (document.getElementById('export-format'))?.value;
    const format = await ask({ title: 'Export Font', label: 'Format', choices: EXPORT_FORMATS, value: chosen });
    if (!format) return;
    // A family exports its first master as it stands, or one of its instances interpolated.
    const instances = format === 'zip' ? [] : store.project?.instances ?? [];
    if (!instances.length) return commands.exportFont(format);
    const master = `${store.project?.sources[0]?.name ?? 'First master'} (master)`;
    const font = await ask({ title: 'Export Font', label: 'Font', choices: [master, ...instances], value: master });
    if (font !== null) await commands.exportFont(format, font === master ? null : font);
  }

  function decomposeSelected() {
    const g = /** @type {Glyph} */ (glyph());
    const chosen = ui.selection.components.size ? [...ui.selection.components] : g.components.map((_, i) => i);
    edit(decompose(g, chosen, store.lookup));
    ui.set({ selection: emptySelection() });
  }

  /** @type {Record<string, MenuAction>} */
  const menu = {
    'New Window': { run: () => commands.newWindow() },
    'Duplicate Project…': { run: () => commands.duplicate(), enabled: () => !isCloud },
    // A new window asks for the project, so cancelling the picker leaves this one as it is.
    'Open Project…': { run: () => commands.newWindow('Open Project…') },
    ...Object.fromEntries(LAUNCHER_ACTIONS.map((label) => [label, { run: () => commands.close(label) }])),
    'Export Font…': { run: exportFont },
    'Close Project': { run: () => commands.close() },
    Undo: { run: () => ui.glyph && store.undo(ui.glyph), enabled: () => !!ui.glyph && store.canUndo(ui.glyph) },
    Redo: { run: () => ui.glyph && store.redo(ui.glyph), enabled: () => !!ui.glyph && store.canRedo(ui.glyph) },
    Cut: {
      run: () => {
        copy();
        edit(deleteSelection(/** @type {Glyph} */ (glyph()), ui.selection));
        ui.set({ selection: emptySelection() });
      },
      enabled: hasSelection,
    },
    Copy: { run: copy, enabled: hasOutline },
    'Select All': { run: () => ui.set({ selection: selectAll(/** @type {Glyph} */ (glyph())) }), enabled: () => !!glyph() },
    Duplicate: { run: () => insertOutline(selectedOutline(), DUPLICATE_OFFSET), enabled: () => editing() && hasOutline() },
    'Delete Selection': {
      run: () => {
        edit(deleteSelection(/** @type {Glyph} */ (glyph()), ui.selection));
        ui.set({ selection: emptySelection() });
      },
      enabled: hasSelection,
    },
    'Zoom In': { run: () => canvas.zoom(1.5), enabled: () => !!glyph() },
    'Zoom Out': { run: () => canvas.zoom(1 / 1.5), enabled: () => !!glyph() },
    'Actual Size': { run: () => canvas.actualSize(), enabled: () => !!glyph() },
    'Show Metrics': { run: () => ui.set({ showMetrics: !ui.showMetrics }), checked: () => ui.showMetrics },
    'Add Glyphs…': { run: addGlyphs, enabled: () => !store.readOnly && !!store.project },
    'Add Component…': { run: addComponentAsk, enabled: editing },
    'Add Anchor at Origin…': { run: addAnchorAsk, enabled: editing },
    'Decompose Component': { run: decomposeSelected, enabled: () => editing() && !!glyph()?.components.length },
    'Reverse Path Direction': {
      run: () => {
        const g = /** @type {Glyph} */ (glyph());
        const chosen = selectedContours(ui.selection);
        edit((chosen.length ? chosen : g.contours.map((_, i) => i))
          .map((c) => set(['contours', c, 'points'], reverseContour(g.contours[c]).points)));
      },
      enabled: () => editing() && !!glyph()?.contours.length,
    },
    ...Object.fromEntries(/** @type {[string, import('../model/transform.js').Turn][]} */ ([
      ['Flip Horizontal', 'flipHorizontal'], ['Flip Vertical', 'flipVertical'],
      ['Rotate 90° Clockwise', 'rotateClockwise'], ['Rotate 90° Counterclockwise', 'rotateCounterclockwise'],
    ]).map(([label, turn]) => [label, {
      run: () => edit(turnSelection(/** @type {Glyph} */ (glyph()), ui.selection, turn)), enabled: hasSelection,
    }])),
    ...Object.fromEntries(TOOLS.map((tool) => [tool, {
      run: () => selectTool(tool), enabled: () => !!glyph(), checked: () => ui.tool === tool,
    }])),
    Glyphs: {
      run: () => openGlyph(ui.glyph ? null : overview.current),
      enabled: () => !!ui.glyph || !!overview.current,
      checked: () => !ui.glyph,
    },
    ...Object.fromEntries(/** @type {import('../view/ui_state.js').PanelName[]} */ (['Layers', 'Properties', 'Kerning', 'Font Settings'])
      .map((panel) => [panel, { run: () => ui.togglePanel(panel), checked: () => ui.panels.has(panel) }])),
  };

  /** @param {string} label */
  const run = (label) => {
    const action = menu[label];
    if (!action || (action.enabled && !action.enabled())) return;
    Promise.resolve(action.run()).catch(tell);
  };

  return {
    menu,
    selectTool,

    /** Keys the native menu leaves to the page, and its shortcuts when the page runs without it.
     * @param {KeyboardEvent} event */
    key(event) {
      const target = /** @type {HTMLElement} */ (event.target);
      if (target.closest('input, textarea, select, dialog')) return;
      const primary = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      /** @type {string | undefined} */
      let label;
      if (primary && key === 'z') label = event.shiftKey ? 'Redo' : 'Undo';
      else if (primary && key === 'y') label = 'Redo';
      else if (primary && !event.shiftKey && ({ a: 'Select All', c: 'Copy', x: 'Cut', d: 'Duplicate' })[key]) {
        label = /** @type {Record<string, string>} */ ({ a: 'Select All', c: 'Copy', x: 'Cut', d: 'Duplicate' })[key];
      } else if (primary && (key === '=' || key === '+')) label = 'Zoom In';
      else if (primary && key === '-') label = 'Zoom Out';
      else if (primary && key === '0') label = 'Actual Size';
      else if (!primary && !event.altKey && (event.key === 'Delete' || event.key === 'Backspace')) label = 'Delete Selection';
      else if (!primary && !event.altKey && !event.shiftKey && ui.glyph && key in TOOL_KEYS) {
        label = /** @type {Record<string, string>} */ (TOOL_KEYS)[key];
      } else if (!primary && event.shiftKey && key === 'm') label = 'Show Metrics';
      // By the key's place, since Alt changes the character it types.
      else if (!primary && event.shiftKey && ui.glyph && ['KeyH', 'KeyV', 'KeyR'].includes(event.code)) {
        label = event.code === 'KeyH' ? 'Flip Horizontal' : event.code === 'KeyV' ? 'Flip Vertical'
          : event.altKey ? 'Rotate 90° Counterclockwise' : 'Rotate 90° Clockwise';
      }
      else if (event.key === 'Escape' && ui.glyph && ui.tool === 'Move') {
        ui.set({ selection: emptySelection() });
        return;
      }
      if (!label) return;
      event.preventDefault();
      run(label);
    },

    /** Paste: contours from this page, or GLIF outline text from any other editor.
     * @param {ClipboardEvent} event */
    paste(event) {
      const target = /** @type {HTMLElement} */ (event.target);
      if (target.closest?.('input, textarea') || !editing()) return;
      const text = event.clipboardData?.getData('text/plain') ?? '';
      const outline = (text && glifToOutline(text)) || clipboard;
      if (!outline) return;
      event.preventDefault();
      const ours = outline === clipboard || (!!clipboard && text === outlineToGlif(clipboard.contours, clipboard.components));
      insertOutline(outline, ours && copiedFrom === ui.glyph ? DUPLICATE_OFFSET : 0);
    },
  };
}

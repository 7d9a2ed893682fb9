// What every tool is given and what it may answer. A tool is a small state machine: it keeps the
// state of what the user is doing (idle, pointing, dragging…) and turns pointer and key events
// into edits of the store; it never draws the glyph and never reaches into another tool.

/**
 * @typedef {import('../../model/glyph.js').Vec} Vec
 * @typedef {import('../../model/glyph.js').Glyph} Glyph
 * @typedef {import('../../store/font_store.js').FontStore} FontStore
 * @typedef {import('../ui_state.js').UiState} UiState
 * @typedef {import('../viewport.js').Viewport} Viewport
 * @typedef {{
 *   store: FontStore,
 *   ui: UiState,
 *   name: string,
 *   glyph: () => Glyph,
 *   tolerance: () => number,
 *   viewport: () => Viewport,
 *   setViewport: (view: Viewport) => void,
 *   redraw: () => void,
 * }} ToolContext
 * @typedef {{x: number, y: number, screen: Vec, shift: boolean, alt: boolean}} ToolPointer
 * @typedef {{
 *   cursor: string,
 *   down?: (ctx: ToolContext, pointer: ToolPointer) => void,
 *   move?: (ctx: ToolContext, pointer: ToolPointer) => void,
 *   up?: (ctx: ToolContext, pointer: ToolPointer) => void,
 *   doubleClick?: (ctx: ToolContext, pointer: ToolPointer) => void,
 *   key?: (ctx: ToolContext, event: KeyboardEvent) => boolean,
 *   overlay?: (ctx: ToolContext, g: CanvasRenderingContext2D) => void,
 *   end?: (ctx: ToolContext) => void,
 * }} Tool
 */

export {};

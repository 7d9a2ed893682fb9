// Undo and redo of one glyph: two stacks of edits, each the inverse of what it undoes. The store
// keeps one history per glyph, so switching glyphs and back keeps both stacks.
import { applyEdit } from './edits.js';

/** @typedef {import('./edits.js').Edit} Edit */
/** @typedef {{undo: Edit[], redo: Edit[]}} History */

/** @returns {History} */
export function emptyHistory() {
  return { undo: [], redo: [] };
}

/**
 * A new edit was made: its inverse goes on the undo stack and the redo stack is dropped.
 * @param {History} history @param {Edit} inverse @returns {History}
 */
export function record(history, inverse) {
  if (inverse.length === 0) return history;
  return { undo: [...history.undo, inverse], redo: [] };
}

/**
 * Undoes the last edit; null when there is nothing to undo.
 * @template T
 * @param {History} history @param {T} glyph @returns {{glyph: T, history: History} | null}
 */
export function undo(history, glyph) {
  const last = history.undo[history.undo.length - 1];
  if (!last) return null;
  const applied = applyEdit(glyph, last);
  return { glyph: applied.glyph, history: { undo: history.undo.slice(0, -1), redo: [...history.redo, applied.inverse] } };
}

/**
 * Redoes the last undone edit; null when there is none.
 * @template T
 * @param {History} history @param {T} glyph @returns {{glyph: T, history: History} | null}
 */
export function redo(history, glyph) {
  const last = history.redo[history.redo.length - 1];
  if (!last) return null;
  const applied = applyEdit(glyph, last);
  return { glyph: applied.glyph, history: { undo: [...history.undo, applied.inverse], redo: history.redo.slice(0, -1) } };
}

// An edit is a list of changes to the glyph's JSON, each addressed by its path from the glyph:
// "set" puts a value at a path, "splice" replaces a run of a list. Applying an edit gives the new
// glyph and the edit that undoes it, so undo and redo store inverted changes, never snapshots,
// and the glyph itself is never changed in place: every level on a changed path is copied.

/**
 * @typedef {(string | number)[]} Path
 * @typedef {{op: 'set', path: Path, value: unknown}} SetChange
 * @typedef {{op: 'splice', path: Path, index: number, remove: number, insert: unknown[]}} SpliceChange
 * @typedef {SetChange | SpliceChange} Change
 * @typedef {Change[]} Edit
 */

/** @param {any} value */
function shallowCopy(value) {
  return Array.isArray(value) ? value.slice() : { ...value };
}

/**
 * Copies the containers along the path and hands the last one to `change`, which may alter it.
 * @param {any} root @param {Path} path @param {(container: any) => unknown} change
 * @returns {[any, unknown]}
 */
function update(root, path, change) {
  const copy = shallowCopy(root);
  if (path.length === 0) return [copy, change(copy)];
  const [key, ...rest] = path;
  if (copy[key] === undefined || copy[key] === null) throw new Error(`No ${String(key)} in the glyph`);
  const [inner, result] = update(copy[key], rest, change);
  copy[key] = inner;
  return [copy, result];
}

/**
 * @template T
 * @param {T} glyph @param {Change} change @returns {{glyph: T, inverse: Change}}
 */
export function applyChange(glyph, change) {
  if (change.op === 'set') {
    const parent = change.path.slice(0, -1);
    const key = change.path[change.path.length - 1];
    const [next, old] = update(glyph, parent, (container) => {
      const before = container[key];
      container[key] = change.value;
      return before;
    });
    return { glyph: next, inverse: { op: 'set', path: change.path, value: old } };
  }
  const { index, remove, insert } = change;
  const [next, removed] = update(glyph, change.path, (list) => {
    if (!Array.isArray(list) || index < 0 || index + remove > list.length) {
      throw new Error(`Splice outside ${change.path.join('.')}`);
    }
    return list.splice(index, remove, ...insert);
  });
  return {
    glyph: next,
    inverse: { op: 'splice', path: change.path, index, remove: insert.length, insert: /** @type {unknown[]} */ (removed) },
  };
}

/**
 * Applies every change in order; the inverse undoes them in the opposite order.
 * @template T
 * @param {T} glyph @param {Edit} edit @returns {{glyph: T, inverse: Edit}}
 */
export function applyEdit(glyph, edit) {
  let current = glyph;
  /** @type {Edit} */
  const inverse = [];
  for (const change of edit) {
    const applied = applyChange(current, change);
    current = applied.glyph;
    inverse.unshift(applied.inverse);
  }
  return { glyph: current, inverse };
}

/** @param {Path} path @param {unknown} value @returns {SetChange} */
export function set(path, value) {
  return { op: 'set', path, value };
}

/** @param {Path} path @param {number} index @param {number} remove @param {unknown[]} insert
 * @returns {SpliceChange} */
export function splice(path, index, remove, insert = []) {
  return { op: 'splice', path, index, remove, insert };
}

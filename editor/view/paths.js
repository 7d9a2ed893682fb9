// Path2D objects of glyph outlines, made once per glyph version: a glyph is replaced, never
// changed, so its object is the cache key; a glyph with components also depends on its bases.
import { contourCommands, glyphCommands } from '../model/outline.js';

/** @typedef {import('../model/glyph.js').Glyph} Glyph */
/** @typedef {import('../model/outline.js').Command} Command */

/** @param {Command[]} commands */
export function toPath(commands) {
  const path = new Path2D();
  for (const c of commands) {
    if (c[0] === 'M') path.moveTo(c[1], c[2]);
    else if (c[0] === 'L') path.lineTo(c[1], c[2]);
    else if (c[0] === 'Q') path.quadraticCurveTo(c[1], c[2], c[3], c[4]);
    else if (c[0] === 'C') path.bezierCurveTo(c[1], c[2], c[3], c[4], c[5], c[6]);
    else path.closePath();
  }
  return path;
}

export class PathCache {
  /** @param {(name: string) => Glyph | null} lookup */
  constructor(lookup) {
    this.lookup = lookup;
    /** @type {WeakMap<Glyph, Path2D>} */
    this.paths = new WeakMap();
    /** @type {WeakMap<Glyph, Path2D>} the glyph's own contours, of a glyph with components */
    this.own = new WeakMap();
  }

  /** The filled outline, components included. @param {Glyph} glyph */
  path(glyph) {
    let path = this.paths.get(glyph);
    if (!path) {
      path = toPath(glyphCommands(glyph, this.lookup));
      if (!glyph.components.length) this.paths.set(glyph, path);
    }
    return path;
  }

  /** The glyph's own contours, without its components: what the canvas strokes. @param {Glyph} glyph */
  contours(glyph) {
    if (!glyph.components.length) return this.path(glyph);
    let path = this.own.get(glyph);
    if (!path) {
      path = toPath(contourCommands(glyph.contours));
      this.own.set(glyph, path);
    }
    return path;
  }
}

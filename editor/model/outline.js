// What an outline looks like as curves: the drawing commands of contours and components, their
// polygons for filling tests, bounds, and the direction a contour runs in.
import { bounds, flatten, lerp, signedArea, transformPoint, unionBox } from './curves.js';
import { isClosed, segments } from './glyph.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./glyph.js').Contour} Contour */
/** @typedef {import('./glyph.js').Segment} Segment */
/** @typedef {import('./glyph.js').Vec} Vec */
/** @typedef {import('./glyph.js').Box} Box */
/**
 * Finds a glyph of the same layer by name, for components; null when there is none.
 * @typedef {(name: string) => Glyph | null} GlyphLookup
 */
/** @typedef {['M', number, number] | ['L', number, number] | ['Q', number, number, number, number] |
 *            ['C', number, number, number, number, number, number] | ['Z']} Command */

/**
 * The primitive curves of one segment: a line, one cubic, or the quadratics of a run of
 * quadratic handles with the on-curve points implied halfway between two handles.
 * @param {Contour} contour @param {Segment} segment @returns {Vec[][]}
 */
export function segmentCurves(contour, segment) {
  const points = contour.points;
  const start = points[segment.start];
  const end = points[segment.end];
  const handles = segment.handles.map((index) => points[index]);
  if (handles.length === 0) return [[start, end]];
  if (segment.type === 'curve' && handles.length === 2) return [[start, handles[0], handles[1], end]];
  if (segment.type === 'curve' && handles.length === 1) return [[start, handles[0], end]];
  const curves = [];
  /** @type {Vec} */
  let from = start;
  for (let i = 0; i < handles.length; i += 1) {
    const to = i + 1 < handles.length ? lerp(handles[i], handles[i + 1], 0.5) : end;
    curves.push([from, handles[i], to]);
    from = to;
  }
  return curves;
}

/** @param {Contour} contour @returns {Vec[][]} */
export function contourCurves(contour) {
  return segments(contour).flatMap((segment) => segmentCurves(contour, segment));
}

/**
 * The drawing commands of contours, through a transform (a component's) when given.
 * @param {Contour[]} contours @param {number[]} [matrix] @returns {Command[]}
 */
export function contourCommands(contours, matrix) {
  const at = matrix ? (/** @type {Vec} */ p) => transformPoint(matrix, p) : (/** @type {Vec} */ p) => p;
  /** @type {Command[]} */
  const commands = [];
  for (const contour of contours) {
    const curves = contourCurves(contour);
    if (!curves.length) continue;
    const start = at(curves[0][0]);
    commands.push(['M', start.x, start.y]);
    for (const curve of curves) {
      const p = curve.map(at);
      if (p.length === 2) commands.push(['L', p[1].x, p[1].y]);
      else if (p.length === 3) commands.push(['Q', p[1].x, p[1].y, p[2].x, p[2].y]);
      else commands.push(['C', p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y]);
    }
    if (isClosed(contour)) commands.push(['Z']);
  }
  return commands;
}

/**
 * Every contour of the glyph and, through its components, of the glyphs it uses, as drawing
 * commands. A component whose base is missing or leads back into itself draws nothing.
 * @param {Glyph} glyph @param {GlyphLookup} lookup @param {number[]} [matrix]
 * @param {Set<string>} [seen] @returns {Command[]}
 */
export function glyphCommands(glyph, lookup, matrix, seen = new Set()) {
  const commands = contourCommands(glyph.contours, matrix);
  if (seen.has(glyph.name)) return commands;
  const inner = new Set(seen).add(glyph.name);
  for (const component of glyph.components) {
    const base = lookup(component.base);
    if (!base || inner.has(base.name)) continue;
    const m = matrix ? multiply(matrix, component.transform) : component.transform;
    commands.push(...glyphCommands(base, lookup, m, inner));
  }
  return commands;
}

/**
 * The transform that applies `inner` first, then `outer`.
 * @param {number[]} outer @param {number[]} inner @returns {number[]}
 */
export function multiply(outer, inner) {
  const [a, b, c, d, e, f] = outer;
  const [g, h, i, j, k, l] = inner;
  return [a * g + c * h, b * g + d * h, a * i + c * j, b * i + d * j, a * k + c * l + e, b * k + d * l + f];
}

/**
 * Closed polygons of the commands, for winding tests.
 * @param {Command[]} commands @returns {Vec[][]}
 */
export function polygons(commands) {
  /** @type {Vec[][]} */
  const result = [];
  /** @type {Vec[]} */
  let current = [];
  /** @type {Vec} */
  let at = { x: 0, y: 0 };
  for (const command of commands) {
    if (command[0] === 'M') {
      if (current.length > 2) result.push(current);
      at = { x: command[1], y: command[2] };
      current = [at];
    } else if (command[0] === 'L') {
      at = { x: command[1], y: command[2] };
      current.push(at);
    } else if (command[0] === 'Q' || command[0] === 'C') {
      /** @type {Vec[]} */
      const curve = [at];
      for (let i = 1; i < command.length; i += 2) curve.push({ x: /** @type {number} */ (command[i]), y: /** @type {number} */ (command[i + 1]) });
      current.push(...flatten(curve));
      at = curve[curve.length - 1];
    }
  }
  if (current.length > 2) result.push(current);
  return result;
}

/**
 * The bounds of the drawn outline, components included; null for an empty glyph.
 * @param {Glyph} glyph @param {GlyphLookup} lookup @returns {Box | null}
 */
export function glyphBounds(glyph, lookup) {
  /** @type {Box | null} */
  let box = null;
  /** @type {Vec} */
  let at = { x: 0, y: 0 };
  for (const command of glyphCommands(glyph, lookup)) {
    if (command[0] === 'Z') continue;
    /** @type {Vec[]} */
    const curve = [at];
    for (let i = 1; i < command.length; i += 2) curve.push({ x: /** @type {number} */ (command[i]), y: /** @type {number} */ (command[i + 1]) });
    box = unionBox(box, command[0] === 'M' ? bounds([curve[1]]) : bounds(curve));
    at = curve[curve.length - 1];
  }
  return box;
}

/** True when the contour runs counter-clockwise (the outer direction in PostScript outlines).
 * @param {Contour} contour */
export function isCounterClockwise(contour) {
  const polygon = polygons(contourCommands([contour]))[0];
  return polygon ? signedArea(polygon) > 0 : false;
}

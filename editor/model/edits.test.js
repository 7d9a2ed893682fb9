// Edits and their inverses: every edit applied and then undone gives back the glyph it started
// from, value for value, and the glyph it started from is never changed in place.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { applyEdit, set, splice } from './edits.js';
import { emptyHistory, record, redo, undo } from './history.js';
import { moveSelection } from './move.js';
import { deleteSelection, ellipse, insertPoint, rectangle, reverseContour, toggleSmooth } from './contours.js';
import { addAnchor, addComponent, decompose } from './components.js';
import { contourCommands, segmentCurves } from './outline.js';
import { emptyGlyph, segments } from './glyph.js';
import { emptySelection, pointKey } from './selection.js';
import { pointAt } from './curves.js';

const p = (x, y, type = 'offcurve', smooth) => (smooth === undefined ? { x, y, type } : { x, y, type, smooth });
const square = { points: [p(0, 0, 'line'), p(100, 0, 'line'), p(100, 100, 'line'), p(0, 100, 'line')] };
const bump = { points: [p(0, 0, 'line'), p(0, 100), p(100, 100), p(100, 0, 'curve')] };
// A smooth point at (100, 50) between two curves, and one between a line and a curve.
const smoothy = {
  points: [p(0, 0, 'line'), p(50, 0), p(100, 20), p(100, 50, 'curve', true), p(100, 80), p(50, 100),
           p(0, 100, 'curve'), p(0, 50, 'line', true), p(0, 30), p(0, 10, 'curve')],
};
const base = {
  ...emptyGlyph('a'), width: 500, unicodes: [0x61],
  contours: [square, bump, smoothy],
  components: [{ base: 'b', transform: [1, 0, 0, 1, 0, 0] }],
  anchors: [{ name: 'top', x: 50, y: 700 }],
};
const b = { ...emptyGlyph('b'), contours: [square], components: [{ base: 'c', transform: [1, 0, 0, 1, 5, 5] }] };
const c = { ...emptyGlyph('c'), contours: [{ points: [p(0, 0, 'move'), p(1, 1, 'line')] }] };
const lookup = (name) => ({ a: base, b, c })[name] ?? null;

const selection = (points = [], components = [], anchors = []) => ({
  points: new Set(points.map(([contour, point]) => pointKey(contour, point))),
  components: new Set(components), anchors: new Set(anchors),
});
const xy = (glyph, contour) => glyph.contours[contour].points.map(({ x, y }) => [x, y]);

test('every edit is undone by its inverse and leaves the original untouched', () => {
  const frozen = JSON.stringify(base);
  const edits = {
    'set width': [set(['width'], 600)],
    'set a point': [set(['contours', 0, 'points', 1], p(120, 0, 'line'))],
    'insert a contour': [splice(['contours'], 1, 0, [square])],
    'remove two components and an anchor': [splice(['components'], 0, 1), splice(['anchors'], 0, 1)],
    'move everything': moveSelection(base, selection([[0, 0], [1, 3]], [0], [0]), 10, -5),
    'delete points': deleteSelection(base, selection([[0, 0], [2, 3]])),
    'delete a whole contour': deleteSelection(base, selection([[1, 0], [1, 1], [1, 2], [1, 3]])),
    'toggle smooth': toggleSmooth(base, 0, 0),
    'add component and anchor': [...addComponent(base, 'c'), ...addAnchor(base, 'bottom')],
    decompose: decompose(base, [0], lookup),
  };
  for (const [name, edit] of Object.entries(edits)) {
    const applied = applyEdit(base, edit);
    assert.notDeepEqual(applied.glyph, base, name);
    assert.deepEqual(applyEdit(applied.glyph, applied.inverse).glyph, base, name);
    assert.equal(JSON.stringify(base), frozen, name);
  }
  assert.throws(() => applyEdit(base, [splice(['contours'], 5, 1)]), /Splice outside/);
});

test('history: undo, redo, and a new edit drops what was undone', () => {
  let glyph = base;
  let history = emptyHistory();
  for (const width of [510, 520]) {
    const applied = applyEdit(glyph, [set(['width'], width)]);
    glyph = applied.glyph;
    history = record(history, applied.inverse);
  }
  ({ glyph, history } = undo(history, glyph));
  assert.equal(glyph.width, 510);
  ({ glyph, history } = undo(history, glyph));
  assert.equal(glyph.width, 500);
  assert.equal(undo(history, glyph), null);
  ({ glyph, history } = redo(history, glyph));
  assert.equal(glyph.width, 510);
  const applied = applyEdit(glyph, [set(['width'], 700)]);
  history = record(history, applied.inverse);
  assert.equal(redo(history, applied.glyph), null);
  assert.equal(record(history, []), history);
});

test('moving: handles follow their point, smooth points keep handles in line', () => {
  const cases = [
    // The on-curve point of the bump drags its handle along.
    { name: 'point with handle', contour: 1, points: [[1, 3]], d: [10, 0], expect: [[0, 0], [0, 100], [110, 100], [110, 0]] },
    // The handle before a smooth point turns the handle after it, which keeps its length (30).
    { name: 'smooth handle', contour: 2, points: [[2, 2]], d: [-20, 30],
      expect: [[0, 0], [50, 0], [80, 50], [100, 50], [130, 50], [50, 100], [0, 100], [0, 50], [0, 30], [0, 10]] },
    // A handle of a smooth point after a line stays on the line's extension.
    { name: 'smooth after a line', contour: 2, points: [[2, 8]], d: [15, -5],
      expect: [[0, 0], [50, 0], [100, 20], [100, 50], [100, 80], [50, 100], [0, 100], [0, 50], [0, 25], [0, 10]] },
    // Both handles selected: no constraint between them.
    { name: 'both handles', contour: 2, points: [[2, 2], [2, 4]], d: [5, 0],
      expect: [[0, 0], [50, 0], [105, 20], [100, 50], [105, 80], [50, 100], [0, 100], [0, 50], [0, 30], [0, 10]] },
  ];
  for (const { name, contour, points, d, expect } of cases) {
    const moved = applyEdit(base, moveSelection(base, selection(points), d[0], d[1])).glyph;
    assert.deepEqual(xy(moved, contour), expect, name);
  }
  const all = applyEdit(base, moveSelection(base, selection([], [0], [0]), 3, 4)).glyph;
  assert.deepEqual([all.components[0].transform, all.anchors[0]], [[1, 0, 0, 1, 3, 4], { name: 'top', x: 53, y: 704 }]);
});

/** The outline sampled densely, to compare shapes whatever their points. */
function samples(contour) {
  return segments(contour).flatMap((segment) => segmentCurves(contour, segment))
    .flatMap((curve) => Array.from({ length: 32 }, (_, i) => pointAt(curve, i / 32)));
}

function near(a, b, tolerance) {
  return a.every((point) => b.some((other) => Math.hypot(point.x - other.x, point.y - other.y) <= tolerance));
}

test('inserting a point on a segment keeps the shape', () => {
  const quads = { points: [p(0, 0, 'qcurve'), p(100, 0), p(100, 100), p(0, 100, 'qcurve')] };
  const cases = [
    { name: 'line', contour: square, segment: 1, t: 0.5, points: [[0, 0], [100, 0], [100, 50], [100, 100], [0, 100]] },
    { name: 'closing line', contour: square, segment: 3, t: 0.25, points: [[0, 0], [100, 0], [100, 100], [0, 100], [0, 75]] },
    { name: 'cubic', contour: bump, segment: 0, t: 0.5,
      points: [[0, 0], [0, 50], [25, 75], [50, 75], [75, 75], [100, 50], [100, 0]] },
    { name: 'quadratic run', contour: quads, segment: 0, t: 0.25, points: null },
  ];
  for (const { name, contour, segment, t, points } of cases) {
    const inserted = insertPoint(contour, segment, t);
    if (points) assert.deepEqual(inserted.points.map(({ x, y }) => [x, y]), points, name);
    assert.equal(inserted.points.length > contour.points.length, true, name);
    assert.ok(near(samples(contour), samples(inserted), 1.5), name);
  }
  assert.deepEqual(insertPoint(bump, 0, 0.5).points[3], { x: 50, y: 75, type: 'curve', smooth: true });
});

test('deleting points keeps the shape as far as it can', () => {
  // A circle loses one of its four points: the fitted curve stays within 5 % of the radius.
  const circle = ellipse({ x: -100, y: -100 }, { x: 100, y: 100 });
  const deleted = applyEdit({ ...emptyGlyph('o'), contours: [circle] }, deleteSelection({ ...emptyGlyph('o'), contours: [circle] }, selection([[0, 3]]))).glyph;
  assert.equal(deleted.contours[0].points.filter((point) => point.type !== 'offcurve').length, 3);
  for (const point of samples(deleted.contours[0])) {
    assert.ok(Math.abs(Math.hypot(point.x, point.y) - 100) < 5, JSON.stringify(point));
  }
  const cases = [
    { name: 'corner of lines', glyph: base, points: [[0, 1]], index: 0, contour: [[0, 0], [100, 100], [0, 100]] },
    { name: 'a handle makes a line', glyph: base, points: [[1, 1]], index: 1, contour: [[0, 0], [100, 0]] },
    { name: 'open end', glyph: c, points: [[0, 0]], index: 0, contour: null },
  ];
  for (const { name, glyph, points, index, contour } of cases) {
    const result = applyEdit(glyph, deleteSelection(glyph, selection(points))).glyph;
    if (contour) assert.deepEqual(xy(result, index), contour, name);
    else assert.equal(result.contours.length, glyph.contours.length - 1, name);
  }
  const line = applyEdit(base, deleteSelection(base, selection([[1, 1]]))).glyph.contours[1].points;
  assert.deepEqual(line.map((point) => point.type), ['line', 'line']);
});

test('reversing a contour keeps its start, its segments and its shape', () => {
  const open = { points: [p(0, 0, 'move'), p(10, 0, 'line'), p(10, 10), p(20, 10), p(20, 0, 'curve')] };
  const cases = [
    [square, [[0, 0, 'line'], [0, 100, 'line'], [100, 100, 'line'], [100, 0, 'line']]],
    [bump, [[0, 0, 'curve'], [100, 0, 'line'], [100, 100, 'offcurve'], [0, 100, 'offcurve']]],
    [open, [[20, 0, 'move'], [20, 10, 'offcurve'], [10, 10, 'offcurve'], [10, 0, 'curve'], [0, 0, 'line']]],
  ];
  for (const [contour, expected] of cases) {
    const reversed = reverseContour(contour);
    assert.deepEqual(reversed.points.map(({ x, y, type }) => [x, y, type]), expected);
    assert.deepEqual(reverseContour(reversed), contour);
  }
  assert.ok(near(samples(bump), samples(reverseContour(bump)), 1.5));
});

test('rectangles and ellipses are closed counter-clockwise contours', () => {
  assert.deepEqual(contourCommands([rectangle({ x: 10, y: 20 }, { x: 0, y: 0 })]),
                   [['M', 0, 0], ['L', 10, 0], ['L', 10, 20], ['L', 0, 20], ['L', 0, 0], ['Z']]);
  const oval = ellipse({ x: 0, y: 0 }, { x: 200, y: 100 });
  assert.equal(oval.points.length, 12);
  assert.ok(samples(oval).every(({ x, y }) => Math.abs(((x - 100) / 100) ** 2 + ((y - 50) / 50) ** 2 - 1) < 0.01));
});

test('decomposing puts the component outlines, nested ones too, in place', () => {
  const result = applyEdit(base, decompose(base, [0], lookup)).glyph;
  assert.equal(result.components.length, 0);
  assert.deepEqual(xy(result, 3), xy(base, 0));
  assert.deepEqual(xy(result, 4), [[5, 5], [6, 6]]);
  assert.equal(result.contours[4].points[0].type, 'move');
  assert.deepEqual(emptySelection().points.size, 0);
});

test('flips and rotations turn the selection about its centre and keep contour direction', async () => {
  const { turnSelection } = await import('./transform.js');
  const { isCounterClockwise } = await import('./outline.js');
  const g = { ...emptyGlyph('t'), contours: [square], components: [{ base: 'b', transform: [1, 0, 0, 1, 100, 0] }], anchors: [{ name: 'top', x: 0, y: 100 }] };
  const all = selection([[0, 0], [0, 1], [0, 2], [0, 3]], [0], [0]);
  const cases = [
    ['flipHorizontal', [[100, 0], [100, 100], [0, 100], [0, 0]], [-1, 0, 0, 1, 0, 0], { x: 100, y: 100 }],
    ['flipVertical', [[0, 100], [0, 0], [100, 0], [100, 100]], [1, 0, 0, -1, 100, 100], { x: 0, y: 0 }],
    ['rotateClockwise', [[0, 100], [0, 0], [100, 0], [100, 100]], [0, -1, 1, 0, 0, 0], { x: 100, y: 100 }],
  ];
  for (const [turn, points, transform, anchor] of cases) {
    const turned = applyEdit(g, turnSelection(g, all, turn)).glyph;
    assert.deepEqual(xy(turned, 0), points, turn);
    assert.equal(isCounterClockwise(turned.contours[0]), true, turn);
    assert.deepEqual(turned.components[0].transform, transform, turn);
    assert.deepEqual([turned.anchors[0].x, turned.anchors[0].y], [anchor.x, anchor.y], turn);
  }
  assert.deepEqual(turnSelection(g, selection(), 'flipHorizontal'), []);
});

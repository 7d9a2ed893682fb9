// Curves, outlines, hit tests and side-bearings over small glyphs whose answers are known by hand.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bounds, nearest, split } from './curves.js';
import { contourCommands, glyphBounds, isCounterClockwise } from './outline.js';
import { hitTest, marquee } from './hit.js';
import { setLeftSideBearing, setRightSideBearing, sideBearings } from './metrics.js';
import { applyEdit } from './edits.js';
import { emptyGlyph } from './glyph.js';

/** @param {number} x @param {number} y @param {any} type */
const p = (x, y, type = 'offcurve') => ({ x, y, type });
const square = (x0, y0, size) => ({
  points: [p(x0, y0, 'line'), p(x0 + size, y0, 'line'), p(x0 + size, y0 + size, 'line'), p(x0, y0 + size, 'line')],
});
// A quarter-circle-like bump: its top is at y = 75 (t = 0.5 of the cubic).
const bump = { points: [p(0, 0, 'line'), p(0, 100), p(100, 100), p(100, 0, 'curve')] };

const glyphs = new Map();
const lookup = (name) => glyphs.get(name) ?? null;
const glyph = (name, fields) => {
  const made = { ...emptyGlyph(name), ...fields };
  glyphs.set(name, made);
  return made;
};
glyph('o', { width: 500, contours: [square(50, 0, 400)] });
glyph('ring', { width: 300, components: [{ base: 'ring', transform: [1, 0, 0, 1, 0, 0] }], contours: [square(10, 10, 10)] });
glyph('odieresis', { width: 500, components: [{ base: 'o', transform: [1, 0, 0, 1, 20, 0] }] });

test('exact bounds, splitting and nearest points of curves', () => {
  const cases = [
    { curve: [p(0, 0), p(10, 10)], box: { xMin: 0, yMin: 0, xMax: 10, yMax: 10 } },
    { curve: [p(0, 0), p(50, 100), p(100, 0)], box: { xMin: 0, yMin: 0, xMax: 100, yMax: 50 } },
    { curve: bump.points.map(({ x, y }) => ({ x, y })), box: { xMin: 0, yMin: 0, xMax: 100, yMax: 75 } },
  ];
  for (const { curve, box } of cases) assert.deepEqual(bounds(curve), box);
  const [left, right] = split([p(0, 0), p(0, 100), p(100, 100), p(100, 0)], 0.5);
  assert.deepEqual(left.map(({ x, y }) => [x, y]), [[0, 0], [0, 50], [25, 75], [50, 75]]);
  assert.deepEqual(right.map(({ x, y }) => [x, y]), [[50, 75], [75, 75], [100, 50], [100, 0]]);
  const found = nearest([p(0, 0), p(0, 100), p(100, 100), p(100, 0)], { x: 50, y: 90 });
  assert.ok(Math.abs(found.t - 0.5) < 1e-4 && Math.abs(found.distance - 15) < 1e-4);
});

test('drawing commands follow the point types, quadratic runs with implied points', () => {
  const cases = [
    [bump, [['M', 0, 0], ['C', 0, 100, 100, 100, 100, 0], ['L', 0, 0], ['Z']]],
    [{ points: [p(0, 0, 'qcurve'), p(100, 0), p(100, 100), p(0, 100, 'qcurve')] },
     [['M', 0, 0], ['Q', 100, 0, 100, 50], ['Q', 100, 100, 0, 100], ['L', 0, 0], ['Z']]],
    [{ points: [p(0, 0, 'move'), p(10, 10, 'line')] }, [['M', 0, 0], ['L', 10, 10]]],
    // A closed contour that starts with handles draws from its first on-curve point.
    [{ points: [p(50, 150), p(0, 0, 'curve'), p(100, 0, 'line'), p(100, 100, 'line'), p(50, 150)] },
     [['M', 0, 0], ['L', 100, 0], ['L', 100, 100], ['C', 50, 150, 50, 150, 0, 0], ['Z']]],
    [{ points: [p(1, 1), p(2, 2)] }, []],
  ];
  for (const [contour, commands] of cases) assert.deepEqual(contourCommands([contour]), commands);
});

test('bounds include components and stop at a component cycle', () => {
  assert.deepEqual(glyphBounds(lookup('odieresis'), lookup), { xMin: 70, yMin: 0, xMax: 470, yMax: 400 });
  assert.deepEqual(glyphBounds(lookup('ring'), lookup), { xMin: 10, yMin: 10, xMax: 20, yMax: 20 });
  assert.equal(glyphBounds(emptyGlyph('space'), lookup), null);
});

test('direction of contours', () => {
  assert.equal(isCounterClockwise(square(0, 0, 10)), true);
  assert.equal(isCounterClockwise({ points: [...square(0, 0, 10).points].reverse() }), false);
});

test('side-bearings read and set', () => {
  const o = lookup('o');
  assert.deepEqual(sideBearings(o, lookup), { left: 50, right: 50 });
  const moved = applyEdit(o, setLeftSideBearing(o, lookup, 80)).glyph;
  assert.deepEqual(sideBearings(moved, lookup), { left: 80, right: 50 });
  assert.equal(moved.width, 530);
  const widened = applyEdit(o, setRightSideBearing(o, lookup, 10)).glyph;
  assert.deepEqual([widened.width, sideBearings(widened, lookup)], [460, { left: 50, right: 10 }]);
  // A component glyph moves by its offset.
  const composite = applyEdit(lookup('odieresis'), setLeftSideBearing(lookup('odieresis'), lookup, 0)).glyph;
  assert.deepEqual(composite.components[0].transform, [1, 0, 0, 1, -50, 0]);
  assert.deepEqual(setLeftSideBearing(emptyGlyph('space'), lookup, 10), []);
});

test('hit tests pick points, handles, anchors, segments and components', () => {
  const g = {
    ...emptyGlyph('g'),
    contours: [bump, { points: [...square(300, 0, 100).points, { x: 300, y: 0, type: 'offcurve' }] }],
    anchors: [{ name: 'top', x: 200, y: 300 }],
    components: [{ base: 'o', transform: [1, 0, 0, 1, 1000, 0] }],
  };
  const cases = [
    [{ x: 1, y: 1 }, { kind: 'point', contour: 0, point: 0 }],
    // A handle lying on its point: the point is picked.
    [{ x: 300, y: 1 }, { kind: 'point', contour: 1, point: 0 }],
    [{ x: 100, y: 98 }, { kind: 'point', contour: 0, point: 2 }],
    [{ x: 202, y: 299 }, { kind: 'anchor', index: 0 }],
    [{ x: 50, y: 76 }, { kind: 'segment', contour: 0, segment: 0 }],
    [{ x: 350, y: 2 }, { kind: 'segment', contour: 1, segment: 0, t: 0.5 }],
    [{ x: 1200, y: 200 }, { kind: 'component', index: 0 }],
    [{ x: 700, y: 700 }, null],
  ];
  for (const [at, expected] of cases) {
    const hit = hitTest(g, lookup, at, 5);
    if (hit && hit.kind === 'segment' && expected && !('t' in expected)) delete hit.t;
    if (hit && hit.kind === 'segment' && expected && 't' in expected) hit.t = Math.round(hit.t * 100) / 100;
    assert.deepEqual(hit, expected, JSON.stringify(at));
  }
  const chosen = marquee(g, lookup, { xMin: 290, yMin: -10, xMax: 1500, yMax: 500 });
  assert.deepEqual([...chosen.points], ['1:0', '1:1', '1:2', '1:3', '1:4']);
  assert.deepEqual([...chosen.components], [0]);
  assert.deepEqual([...chosen.anchors], []);
});

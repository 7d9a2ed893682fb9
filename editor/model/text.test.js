// Kerning with groups and GLIF outline text for the clipboard.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { indexGroups, kernValue } from './kerning.js';
import { glifToOutline, outlineToGlif } from './glif.js';

test('kerning: pairs, then glyph with group, group with glyph, groups', () => {
  const kerning = {
    groups: {
      'public.kern1.O': ['O', 'D', 'Q'], 'public.kern2.O': ['O', 'C'], 'public.kern2.V': ['V', 'W'],
      'other.group': ['T'],
    },
    kerning: {
      O: { O: -5, 'public.kern2.V': -30 },
      'public.kern1.O': { 'public.kern2.V': -40, 'public.kern2.O': -10, W: -45 },
      D: { 'public.kern2.V': -35 },
      T: { o: -80 },
    },
  };
  const index = indexGroups(kerning.groups);
  const cases = [
    ['O', 'O', -5],     // glyph-glyph over group-group
    ['O', 'V', -30],    // glyph-group over group-group
    ['O', 'W', -30],    // glyph-group over group-glyph
    ['Q', 'W', -45],    // group-glyph over group-group
    ['Q', 'V', -40],    // group-group
    ['D', 'C', -10],
    ['D', 'V', -35],
    ['T', 'o', -80],
    ['o', 'T', 0],
    ['X', 'Y', 0],
  ];
  for (const [left, right, value] of cases) assert.equal(kernValue(kerning, index, left, right), value, `${left}${right}`);
});

test('GLIF outline text: written and read back, from other editors too', () => {
  const contours = [{ points: [
    { x: 0, y: 0, type: 'line', smooth: false }, { x: 0, y: 100, type: 'offcurve' },
    { x: 100, y: 100, type: 'offcurve' }, { x: 100.5, y: 0, type: 'curve', smooth: true },
  ] }];
  const components = [{ base: 'a&b', transform: [1, 0, 0, 1, 20, -3], identifier: null }];
  assert.deepEqual(glifToOutline(outlineToGlif(contours, components)), { contours, components });
  const foreign = `<?xml version='1.0' encoding='UTF-8'?>
<glyph name="x" format="2"><advance width="10"/><outline>
  <!-- <contour><point x="9" y="9" type="line"/></contour> -->
  <contour><point x='1' y='2' type='move' name='start'/><point x="3" y="4" type="line"/></contour>
  <component base="acute" xScale="0.5" yOffset="700"/>
</outline></glyph>`;
  assert.deepEqual(glifToOutline(foreign), {
    contours: [{ points: [{ x: 1, y: 2, type: 'move', smooth: false }, { x: 3, y: 4, type: 'line', smooth: false }] }],
    components: [{ base: 'acute', transform: [0.5, 0, 0, 1, 0, 700], identifier: null }],
  });
  for (const text of ['hello', '<outline><contour><point x="a" y="1"/></contour></outline>',
                      '<outline><contour><point x="1" y="1" type="spline"/></contour></outline>']) {
    assert.equal(glifToOutline(text), null, text);
  }
});

test('a line of text is set with advances and kerning, and /names', async () => {
  const { characterMap, layoutText } = await import('./text_layout.js');
  const glyphs = [
    { name: 'T', unicodes: [0x54], width: 600 }, { name: 'o', unicodes: [0x6f], width: 500 },
    { name: 'O', unicodes: [0x4f], width: 700 }, { name: 'a.sc', unicodes: [], width: 400 },
    { name: 'O.alt', unicodes: [0x4f], width: 710 },
  ];
  const byName = new Map(glyphs.map((g) => [g.name, g]));
  const kerning = { groups: { 'public.kern2.round': ['o', 'O'] }, kerning: { T: { 'public.kern2.round': -80, O: -20 } } };
  const cases = [
    ['To', [['T', 0], ['o', 520]]],
    ['TO', [['T', 0], ['O', 580]]],
    ['T/a.sc o', [['T', 0], ['a.sc', 600], ['o', 1000]]],
    ['T?o', [['T', 0], ['o', 520]]],  // no glyph for "?": left out, and T meets o
    ['', []],
  ];
  for (const [text, expected] of cases) {
    const placed = layoutText(text, characterMap(glyphs), (n) => byName.get(n) ?? null, kerning, indexGroups(kerning.groups));
    assert.deepEqual(placed.map(({ name, x }) => [name, x]), expected, text);
  }
});

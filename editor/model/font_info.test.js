// Font Settings entries and kerning pairs as the panels change them, and glyph names a rename takes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { INFO_FIELDS, fieldText, setInfoField } from './font_info.js';
import { kerningPairs, pairSideError, removePair, setPair } from './kerning.js';
import { glyphNameError } from './glyph.js';

const field = (/** @type {string} */ key) => /** @type {import('./font_info.js').InfoField} */ (INFO_FIELDS.find((f) => f.key === key));

test('a font info field is set from what the user typed, the other keys kept in their places', () => {
  const info = { familyName: 'Sans', unitsPerEm: 1000, 'public.custom': [1], xHeight: 500 };
  const cases = [
    ['xHeight', '512', { familyName: 'Sans', unitsPerEm: 1000, 'public.custom': [1], xHeight: 512 }],
    ['xHeight', ' -12.5 ', { familyName: 'Sans', unitsPerEm: 1000, 'public.custom': [1], xHeight: -12.5 }],
    ['capHeight', '700', { ...info, capHeight: 700 }],
    ['familyName', 'Sans Text', { ...info, familyName: 'Sans Text' }],
    ['familyName', '', { unitsPerEm: 1000, 'public.custom': [1], xHeight: 500 }],
    ['unitsPerEm', '2048', { ...info, unitsPerEm: 2048 }],
    ['italicAngle', '-8', { ...info, italicAngle: -8 }],
    ['unitsPerEm', '0', null],
    ['unitsPerEm', '-1000', null],
    ['xHeight', '0x20', null],
    ['xHeight', 'Infinity', null],
    ['xHeight', '5 00', null],
  ];
  for (const [key, text, expected] of cases) {
    const result = setInfoField(info, field(key), text);
    assert.deepEqual(result, expected, `${key} ← ${JSON.stringify(text)}`);
    if (result) assert.deepEqual(Object.keys(result).filter((k) => k in info), Object.keys(info).filter((k) => k in result));
  }
  assert.deepEqual(INFO_FIELDS.map((f) => fieldText({ unitsPerEm: 1000, familyName: 'Sans', styleName: null }, f)),
                   ['Sans', '', '1000', '', '', '', '', '']);
});

test('kerning pairs are listed, set, added and removed without touching the rest', () => {
  const kerning = { 'public.kern1.O': { V: -60, 'public.kern2.O': -20 }, T: { o: -80 } };
  assert.deepEqual(kerningPairs(kerning).map(({ first, second, value }) => `${first} ${second} ${value}`),
                   ['public.kern1.O V -60', 'public.kern1.O public.kern2.O -20', 'T o -80']);
  const cases = [
    [setPair(kerning, 'T', 'o', -70), { 'public.kern1.O': kerning['public.kern1.O'], T: { o: -70 } }],
    [setPair(kerning, 'T', 'a', -40), { 'public.kern1.O': kerning['public.kern1.O'], T: { o: -80, a: -40 } }],
    [setPair(kerning, 'A', 'V', -90), { ...kerning, A: { V: -90 } }],
    [removePair(kerning, 'public.kern1.O', 'V'), { 'public.kern1.O': { 'public.kern2.O': -20 }, T: { o: -80 } }],
    [removePair(kerning, 'T', 'o'), { 'public.kern1.O': kerning['public.kern1.O'] }],
    [removePair(kerning, 'T', 'x'), kerning],
  ];
  for (const [result, expected] of cases) assert.deepEqual(result, expected);
  assert.deepEqual(Object.keys(setPair(kerning, 'T', 'o', 1)), ['public.kern1.O', 'T']);
  assert.deepEqual(kerning, { 'public.kern1.O': { V: -60, 'public.kern2.O': -20 }, T: { o: -80 } });
});

test('a pair side names a glyph or a group of its side', () => {
  const groups = { 'public.kern1.O': ['O'], 'public.kern2.O': ['O'] };
  const hasGlyph = (/** @type {string} */ name) => ['O', 'V'].includes(name);
  const cases = [
    ['first', 'V', ''],
    ['first', 'public.kern1.O', ''],
    ['second', 'public.kern2.O', ''],
    ['second', 'public.kern1.O', /second side is named “public.kern2.…”/],
    ['first', 'public.kern1.X', /no group “public.kern1.X”/],
    ['first', 'W', /no glyph “W”/],
    ['second', '', /empty/],
  ];
  for (const [side, name, expected] of /** @type {[('first' | 'second'), string, string | RegExp][]} */ (cases)) {
    const error = pairSideError(groups, hasGlyph, side, name);
    if (expected === '') assert.equal(error, '', name);
    else assert.match(error, expected, name);
  }
});

test('a glyph name has 1 to 255 bytes of UTF-8 and no control characters', () => {
  const cases = [['a.ss01', ''], ['é'.repeat(127), ''], ['é'.repeat(128), /255 bytes/], ['', /empty/],
                 ['a\tb', /control/], ['a\u0085', /control/], ['f_f_i', ''], ['.notdef', '']];
  for (const [name, expected] of cases) {
    if (expected === '') assert.equal(glyphNameError(name), '', name);
    else assert.match(glyphNameError(name), expected, name);
  }
});

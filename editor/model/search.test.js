// Overview search and the lines of Add Glyphs….
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { parseGlyphList, parseUnicodes, search } from './search.js';

const glyphs = [
  { name: 'A', unicodes: [0x41] }, { name: 'a', unicodes: [0x61] }, { name: 'aacute', unicodes: [0xe1] },
  { name: 'uni0416', unicodes: [0x416] }, { name: 'u1F600', unicodes: [0x1f600] }, { name: 'a.sc', unicodes: [] },
];

test('search by name, character and code point', () => {
  const cases = [
    ['', ['A', 'a', 'aacute', 'uni0416', 'u1F600', 'a.sc']],
    ['  ', ['A', 'a', 'aacute', 'uni0416', 'u1F600', 'a.sc']],
    ['acu', ['aacute']],
    ['á', ['aacute']],
    ['Ж', ['uni0416']],
    ['😀', ['u1F600']],
    ['U+0041', ['A']],
    ['u+41', ['A']],
    ['0x1F600', ['u1F600']],
    ['00E1', ['aacute']],
    ['.sc', ['a.sc']],
    ['A', ['A', 'a', 'aacute', 'a.sc']],
    ['zzz', []],
  ];
  for (const [query, names] of cases) assert.deepEqual(search(glyphs, query).map((g) => g.name), names, query);
});

test('Add Glyphs takes characters, code points and names, one per line', () => {
  assert.deepEqual(parseGlyphList('a\n\n  Ж \nU+00E9\nf_f_i\na\n😀\n'), [
    { name: 'a', unicodes: [0x61] }, { name: 'uni0416', unicodes: [0x416] }, { name: 'uni00E9', unicodes: [0xe9] },
    { name: 'f_f_i', unicodes: [] }, { name: 'u1F600', unicodes: [0x1f600] },
  ]);
});

test('code points typed in the Properties panel', () => {
  const cases = [['0041 61, U+0062 0x1F600', [0x41, 0x61, 0x62, 0x1f600]], ['', []], ['110000', null], ['41 41', null], ['x', null]];
  for (const [text, codes] of cases) assert.deepEqual(parseUnicodes(text), codes, text);
});

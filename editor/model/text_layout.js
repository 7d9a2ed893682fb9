// Setting a line of text with the font's own glyphs: characters to glyphs through their code
// points, each placed at the sum of the advances before it and the kerning between neighbours.
import { kernValue } from './kerning.js';

/** @typedef {import('./glyph.js').Glyph} Glyph */
/** @typedef {import('./kerning.js').Kerning} Kerning */
/** @typedef {import('./kerning.js').GroupIndex} GroupIndex */
/** @typedef {{name: string, x: number, width: number}} PlacedGlyph */

/**
 * Which glyph each code point maps to; the first glyph in glyph order wins a code point two share.
 * @param {Iterable<Glyph>} glyphs @returns {Map<number, string>}
 */
export function characterMap(glyphs) {
  /** @type {Map<number, string>} */
  const map = new Map();
  for (const glyph of glyphs) for (const code of glyph.unicodes) if (!map.has(code)) map.set(code, glyph.name);
  return map;
}

/**
 * The glyphs of the text in order with their positions. A character the font has no glyph for
 * is left out; "/name " names a glyph directly, as designers type glyphs without characters.
 * @param {string} text @param {Map<number, string>} cmap @param {(name: string) => Glyph | null} lookup
 * @param {Kerning} kerning @param {GroupIndex} groups @returns {PlacedGlyph[]}
 */
export function layoutText(text, cmap, lookup, kerning, groups) {
  /** @type {string[]} */
  const names = [];
  for (const match of text.matchAll(/\/([^\s/]+) ?|([\s\S])/gu)) {
    const name = match[1] ?? cmap.get(/** @type {number} */ (match[2].codePointAt(0)));
    if (name && lookup(name)) names.push(name);
  }
  /** @type {PlacedGlyph[]} */
  const placed = [];
  let x = 0;
  names.forEach((name, i) => {
    if (i > 0) x += kernValue(kerning, groups, names[i - 1], name);
    const width = /** @type {Glyph} */ (lookup(name)).width;
    placed.push({ name, x, width });
    x += width;
  });
  return placed;
}

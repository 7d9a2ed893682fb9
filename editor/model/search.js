// Finding glyphs in the overview, and turning the lines of Add Glyphs… into names and code points.

/** @typedef {{name: string, unicodes: number[]}} GlyphKey */

/** @param {number} code */
export function hex(code) {
  return code.toString(16).toUpperCase().padStart(4, '0');
}

/**
 * The code point a query names: "U+0041", "0x41", "uni0041", or four to six hex digits; else null.
 * @param {string} text
 */
function codePoint(text) {
  const match = /^(?:U\+|0x|uni)?([0-9A-Fa-f]{4,6})$/i.exec(text) ?? /^(?:U\+|0x)([0-9A-Fa-f]{1,6})$/i.exec(text);
  if (!match) return null;
  const code = parseInt(match[1], 16);
  return code <= 0x10ffff ? code : null;
}

/**
 * The glyphs a search matches, in glyph order: a single character finds the glyphs mapped to it,
 * a code point those mapped to it, and any text the glyphs whose name contains it (case ignored).
 * @template {GlyphKey} T
 * @param {T[]} glyphs @param {string} query @returns {T[]}
 */
export function search(glyphs, query) {
  // A single character is searched as it is, so a space finds the space.
  const text = [...query].length === 1 ? query : query.trim();
  if (!text) return glyphs;
  const characters = [...text];
  const code = codePoint(text);
  const lower = text.toLowerCase();
  return glyphs.filter((glyph) => glyph.name.toLowerCase().includes(lower) ||
    (characters.length === 1 && glyph.unicodes.includes(/** @type {number} */ (text.codePointAt(0)))) ||
    (code !== null && glyph.unicodes.includes(code)));
}

/** "0041 61, U+0062" → [0x41, 0x61, 0x62]; null when a part is not a code point.
 * @param {string} text */
export function parseUnicodes(text) {
  /** @type {number[]} */
  const codes = [];
  for (const part of text.split(/[\s,]+/).filter(Boolean)) {
    const digits = part.replace(/^(U\+|0x)/i, '');
    const code = /^[0-9A-Fa-f]{1,6}$/.test(digits) ? parseInt(digits, 16) : NaN;
    if (!(code <= 0x10ffff) || codes.includes(code)) return null;
    codes.push(code);
  }
  return codes;
}

/**
 * The glyph for a character: letters and digits of ASCII by themselves, anything else by the
 * "uniXXXX" (or "uXXXXX") name.
 * @param {number} code @returns {GlyphKey}
 */
export function glyphForCharacter(code) {
  const character = String.fromCodePoint(code);
  if (/^[A-Za-z0-9]$/.test(character)) return { name: character, unicodes: [code] };
  return { name: code > 0xffff ? `u${hex(code)}` : `uni${hex(code)}`, unicodes: [code] };
}

/**
 * The lines of Add Glyphs…: one character, or a code point as search takes it, or a glyph name.
 * Empty lines are skipped and a name given twice counts once.
 * @param {string} text @returns {GlyphKey[]}
 */
export function parseGlyphList(text) {
  /** @type {Map<string, GlyphKey>} */
  const wanted = new Map();
  for (const line of text.split(/\r?\n/)) {
    const entry = line.trim();
    if (!entry) continue;
    const code = [...entry].length === 1 ? entry.codePointAt(0) ?? null : /^(U\+|0x)/i.test(entry) ? codePoint(entry) : null;
    const glyph = code !== null ? glyphForCharacter(code) : { name: entry, unicodes: [] };
    if (!wanted.has(glyph.name)) wanted.set(glyph.name, glyph);
  }
  return [...wanted.values()];
}

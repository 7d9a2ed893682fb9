// The kerning value between two glyphs, with groups: the first side's groups are named
// "public.kern1.…", the second side's "public.kern2.…". A pair of glyphs wins over a glyph with a
// group, which wins over a group with a glyph, which wins over two groups.

/**
 * @typedef {{groups: Record<string, string[]>, kerning: Record<string, Record<string, number>>}} Kerning
 * @typedef {{first: Map<string, string>, second: Map<string, string>}} GroupIndex
 */

/**
 * Which kerning group each glyph is in on each side (a glyph is in at most one per side; if
 * a font lists it in two, the first one read counts).
 * @param {Record<string, string[]>} groups @returns {GroupIndex}
 */
export function indexGroups(groups) {
  /** @type {GroupIndex} */
  const index = { first: new Map(), second: new Map() };
  for (const [name, members] of Object.entries(groups)) {
    const side = name.startsWith('public.kern1.') ? index.first
      : name.startsWith('public.kern2.') ? index.second : null;
    if (!side) continue;
    for (const glyph of members) if (!side.has(glyph)) side.set(glyph, name);
  }
  return index;
}

/**
 * The kerning between `left` and `right`, 0 when no pair applies.
 * @param {Kerning} kerning @param {GroupIndex} index @param {string} left @param {string} right
 */
export function kernValue(kerning, index, left, right) {
  const leftGroup = index.first.get(left);
  const rightGroup = index.second.get(right);
  const candidates = [[left, right], [left, rightGroup], [leftGroup, right], [leftGroup, rightGroup]];
  for (const [first, second] of candidates) {
    if (first === undefined || second === undefined) continue;
    const value = kerning.kerning[first]?.[second];
    if (typeof value === 'number') return value;
  }
  return 0;
}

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

/** @typedef {{first: string, second: string, value: number}} KerningPair */

/** Every pair in the order the font lists them. @param {Kerning['kerning']} kerning @returns {KerningPair[]} */
export function kerningPairs(kerning) {
  return Object.entries(kerning).flatMap(([first, row]) =>
    Object.entries(row).map(([second, value]) => ({ first, second, value })));
}

/**
 * The kerning with the pair set to `value`: a pair the font has keeps its place, a new one goes
 * last in its first side's row. The object given is left as it was.
 * @param {Kerning['kerning']} kerning @param {string} first @param {string} second @param {number} value
 */
export function setPair(kerning, first, second, value) {
  return { ...kerning, [first]: { ...kerning[first], [second]: value } };
}

/** The kerning without the pair; a row left empty goes too.
 * @param {Kerning['kerning']} kerning @param {string} first @param {string} second */
export function removePair(kerning, first, second) {
  const { [first]: row, ...rest } = kerning;
  if (!row || !(second in row)) return kerning;
  const { [second]: _removed, ...kept } = row;
  return Object.keys(kept).length ? { ...kerning, [first]: kept } : rest;
}

/**
 * Why a pair side cannot be used, or '' when it can: a side names a glyph of the font, or a
 * group of that side ("public.kern1." first, "public.kern2." second).
 * @param {Record<string, string[]>} groups @param {(name: string) => boolean} hasGlyph
 * @param {'first' | 'second'} side @param {string} name
 */
export function pairSideError(groups, hasGlyph, side, name) {
  if (!name) return `The ${side} side of the pair is empty.`;
  const prefix = side === 'first' ? 'public.kern1.' : 'public.kern2.';
  if (name.startsWith('public.kern')) {
    if (!name.startsWith(prefix)) return `A group on the ${side} side is named “${prefix}…”.`;
    return name in groups ? '' : `The font has no group “${name}”.`;
  }
  return hasGlyph(name) ? '' : `The font has no glyph “${name}”.`;
}

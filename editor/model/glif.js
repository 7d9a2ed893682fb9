// GLIF "<outline>" text for the clipboard: what Copy writes beside the page's own JSON, and what
// Paste reads when another editor put it there. Only the outline's elements are read: contours
// with their points, and components.

/** @typedef {import('./glyph.js').Contour} Contour */
/** @typedef {import('./glyph.js').Component} Component */
/** @typedef {import('./glyph.js').PointType} PointType */

const TYPES = new Set(['move', 'line', 'curve', 'qcurve', 'offcurve']);

/** @param {string} text */
function escapeAttribute(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

/** @param {string} text */
function unescapeAttribute(text) {
  return text.replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>').replace(/&#x([0-9a-fA-F]+);/g, (_, hex) => String.fromCodePoint(parseInt(hex, 16)))
    .replace(/&#([0-9]+);/g, (_, dec) => String.fromCodePoint(Number(dec))).replace(/&amp;/g, '&');
}

/** @param {string} tag @returns {Record<string, string>} */
function attributes(tag) {
  /** @type {Record<string, string>} */
  const result = {};
  for (const match of tag.matchAll(/([A-Za-z_][\w.-]*)\s*=\s*("([^"]*)"|'([^']*)')/g)) {
    result[match[1]] = unescapeAttribute(match[3] ?? match[4] ?? '');
  }
  return result;
}

/**
 * The outline as GLIF writes it.
 * @param {Contour[]} contours @param {Component[]} components @returns {string}
 */
export function outlineToGlif(contours, components) {
  const lines = ['<outline>'];
  const names = ['xScale', 'xyScale', 'yxScale', 'yScale', 'xOffset', 'yOffset'];
  const identity = [1, 0, 0, 1, 0, 0];
  for (const component of components) {
    const parts = [`base="${escapeAttribute(component.base)}"`];
    component.transform.forEach((value, i) => {
      if (value !== identity[i]) parts.push(`${names[i]}="${value}"`);
    });
    lines.push(`  <component ${parts.join(' ')}/>`);
  }
  for (const contour of contours) {
    lines.push('  <contour>');
    for (const point of contour.points) {
      const type = point.type === 'offcurve' ? '' : ` type="${point.type}"`;
      const smooth = point.smooth && point.type !== 'offcurve' ? ' smooth="yes"' : '';
      lines.push(`    <point x="${point.x}" y="${point.y}"${type}${smooth}/>`);
    }
    lines.push('  </contour>');
  }
  lines.push('</outline>');
  return lines.join('\n');
}

/**
 * Contours and components of GLIF text holding an "<outline>" element (alone or inside a whole
 * "<glyph>"); null when the text has none or a point is not a number.
 * @param {string} text @returns {{contours: Contour[], components: Component[]} | null}
 */
export function glifToOutline(text) {
  const outline = /<outline\s*>([\s\S]*?)<\/outline\s*>/.exec(text);
  if (!outline) return null;
  const body = outline[1].replace(/<!--[\s\S]*?-->/g, '');
  /** @type {Contour[]} */
  const contours = [];
  /** @type {Component[]} */
  const components = [];
  for (const component of body.matchAll(/<component\b([^>]*)\/?>/g)) {
    const a = attributes(component[1]);
    if (!a.base) return null;
    const transform = ['xScale', 'xyScale', 'yxScale', 'yScale', 'xOffset', 'yOffset']
      .map((name, i) => (a[name] === undefined ? [1, 0, 0, 1, 0, 0][i] : Number(a[name])));
    if (!transform.every(Number.isFinite)) return null;
    components.push({ base: a.base, transform, identifier: null });
  }
  for (const contour of body.matchAll(/<contour\b[^>]*>([\s\S]*?)<\/contour\s*>/g)) {
    const points = [];
    for (const point of contour[1].matchAll(/<point\b([^>]*)\/?>/g)) {
      const a = attributes(point[1]);
      const x = Number(a.x);
      const y = Number(a.y);
      const type = /** @type {PointType} */ (a.type ?? 'offcurve');
      if (!Number.isFinite(x) || !Number.isFinite(y) || !TYPES.has(type)) return null;
      points.push(type === 'offcurve' ? { x, y, type } : { x, y, type, smooth: a.smooth === 'yes' });
    }
    if (points.length) contours.push({ points });
  }
  return { contours, components };
}

// The font info as an editor draws it: the fields the Font Settings panel shows, and the change of
// one of them from what the user typed. The info comes back whole, every other key as it was and
// in its place, since the back end writes exactly the object it is sent.

/**
 * text: any text; number: any finite number; positive: a number over 0.
 * @typedef {{key: string, label: string, kind: 'text' | 'number' | 'positive'}} InfoField
 */

/** @type {InfoField[]} */
export const INFO_FIELDS = [
  { key: 'familyName', label: 'Family name', kind: 'text' },
  { key: 'styleName', label: 'Style name', kind: 'text' },
  { key: 'unitsPerEm', label: 'Units per em', kind: 'positive' },
  { key: 'ascender', label: 'Ascender', kind: 'number' },
  { key: 'descender', label: 'Descender', kind: 'number' },
  { key: 'xHeight', label: 'x-height', kind: 'number' },
  { key: 'capHeight', label: 'Cap height', kind: 'number' },
  { key: 'italicAngle', label: 'Italic angle', kind: 'number' },
];

// Decimal numbers as a designer types them; not hexadecimal or "Infinity", which Number() takes.
const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i;

/** The number typed, or null when the text is not a decimal number. @param {string} text */
export function parseDecimal(text) {
  const value = Number(text.trim());
  return NUMBER.test(text.trim()) && Number.isFinite(value) ? value : null;
}

/** What a field shows: the value, or nothing when the font does not set it.
 * @param {Record<string, unknown>} info @param {InfoField} field */
export function fieldText(info, field) {
  const value = info[field.key];
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

/**
 * The info with the field set from the text typed; an empty entry removes the key (the font then
 * does not set it). Null when the text is not a value of that field.
 * @param {Record<string, unknown>} info @param {InfoField} field @param {string} text
 * @returns {Record<string, unknown> | null}
 */
export function setInfoField(info, field, text) {
  if (text.trim() === '') {
    const { [field.key]: _removed, ...rest } = info;
    return rest;
  }
  if (field.kind === 'text') return { ...info, [field.key]: text };
  const value = parseDecimal(text);
  if (value === null || (field.kind === 'positive' && value <= 0)) return null;
  return { ...info, [field.key]: value };
}

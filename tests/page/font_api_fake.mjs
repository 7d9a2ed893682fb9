// The font API of a local project as kavlo-local answers it, in memory, for the editor page's
// tests: glyphs with revisions, If-Match on every write (428 without, 412 when stale), the
// change notices as a long poll, the font info, the kerning, layers, renames and the export
// preparation. Tests change glyphs "on disk" as another program would, and can hold the answers to
// writes to see what the page does meanwhile.

const LONG_POLL_MS = 25000;

function square(x0, y0, size) {
  const p = (x, y) => ({ x, y, type: 'line', smooth: false });
  return { identifier: null, points: [p(x0, y0), p(x0 + size, y0), p(x0 + size, y0 + size), p(x0, y0 + size)] };
}

export function glyph(name, unicodes, width, contours = [], components = []) {
  return { name, unicodes, width, contours, components, anchors: [], guidelines: [], lib: {}, note: null };
}

export class FakeFontApi {
  constructor() {
    this.project = {
      kind: 'ufo', name: 'Sans', path: '/fonts/Sans.ufo', readOnly: null, axes: [], instances: [],
      sources: [{ id: 'Sans', name: 'Sans', path: '/fonts/Sans.ufo', layer: null, location: {}, default: true,
                  familyName: 'Sans', styleName: 'Regular' }],
    };
    this.info = { familyName: 'Sans', styleName: 'Regular', unitsPerEm: 1000, ascender: 750, descender: -250,
                  xHeight: 500, capHeight: 700 };
    this.infoRevision = 'i1';
    this.kerning = { groups: {}, kerning: {} };
    this.kerningRevision = 'k1';
    this.layers = [{ name: 'public.default', default: true }, { name: 'public.background', default: false }];
    // The glyphs of the layers other than the default one, each with its revision.
    this.layerGlyphs = new Map([['public.background', new Map()]]);
    this.glyphs = new Map();
    this.revisions = new Map();
    this.next = 1;
    for (const g of [glyph('A', [0x41], 600, [square(50, 0, 500)]), glyph('B', [0x42], 620, [square(60, 0, 400)]),
                     glyph('space', [0x20], 250), glyph('Aacute', [0xc1], 600, [], [{ base: 'A', transform: [1, 0, 0, 1, 0, 0], identifier: null }])]) {
      this.put(g);
    }
    this.seq = 0;
    this.notices = [];
    this.waiters = new Set();
    this.requests = [];
    this.holding = null;
  }

  put(value) {
    this.glyphs.set(value.name, JSON.parse(JSON.stringify(value)));
    this.revisions.set(value.name, `r${this.next++}`);
  }

  read(name) {
    const value = this.glyphs.get(name);
    return value && { ...JSON.parse(JSON.stringify(value)), revision: this.revisions.get(name) };
  }

  notice(change) {
    this.seq += 1;
    this.notices.push({ seq: this.seq, ...change });
    for (const wake of [...this.waiters]) wake();
  }

  // A change by another program: written, then noticed.
  changeOnDisk(name, changes, { notice = true } = {}) {
    this.put({ ...(this.read(name) ?? glyph(name, [], 500)), ...changes });
    if (notice) this.notice({ kind: 'glyphs', source: 'Sans', layer: null, names: [name], external: true });
  }

  // Writes wait until release() while held.
  hold() {
    let release;
    this.holding = new Promise((resolve) => { release = resolve; });
    return () => {
      this.holding = null;
      release();
    };
  }

  async answer(method, url, body, headers) {
    const json = (status, value) => ({ status, type: 'application/json', body: JSON.stringify(value) });
    const name = url.searchParams.get('name');
    const layer = url.searchParams.get('layer');
    this.requests.push({ method, path: url.pathname, name, layer, ifMatch: headers['if-match'], body });
    const source = url.searchParams.get('source');
    if (source !== null && source !== 'Sans') return json(400, { error: `The project has no source "${source}".` });
    if (layer !== null && layer !== 'public.default') {
      const glyphs = this.layerGlyphs.get(layer);
      return glyphs ? this.answerLayer(method, url.pathname, name, glyphs, body, headers)
        : json(400, { error: `The source has no layer "${layer}".` });
    }
    const stale = (current) => {
      const match = headers['if-match'];
      if (match === undefined) return json(428, { error: 'A write needs If-Match.' });
      return bare(match) === current ? null : json(412, { error: 'Changed meanwhile.', revision: current });
    };
    switch (`${method} ${url.pathname}`) {
      case 'GET /api/project': return json(200, { ...this.project, revision: `p${this.next}` });
      case 'GET /api/outlines':
        return json(200, { source: 'Sans', layer: null, glyphs: [...this.glyphs.keys()].map((n) => this.read(n)) });
      case 'GET /api/font': return json(200, { source: 'Sans', revision: this.infoRevision, info: this.info });
      case 'GET /api/kerning': return json(200, { source: 'Sans', revision: this.kerningRevision, ...this.kerning });
      case 'PUT /api/font': {
        const refused = stale(this.infoRevision);
        if (refused) return refused;
        this.info = JSON.parse(body).info;
        this.infoRevision = `i${this.next++}`;
        this.notice({ kind: 'info', source: 'Sans', external: false });
        return json(200, { revision: this.infoRevision });
      }
      case 'PUT /api/kerning': {
        const refused = stale(this.kerningRevision);
        if (refused) return refused;
        const { groups, kerning } = JSON.parse(body);
        this.kerning = { groups, kerning };
        this.kerningRevision = `k${this.next++}`;
        this.notice({ kind: 'kerning', source: 'Sans', external: false });
        return json(200, { revision: this.kerningRevision });
      }
      case 'GET /api/layers': return json(200, { source: 'Sans', layers: this.layers });
      case 'POST /api/layers': {
        const { name: layerName } = JSON.parse(body);
        if (this.layerGlyphs.has(layerName) || layerName === 'public.default') {
          return json(409, { error: `There is already a layer "${layerName}".` });
        }
        this.layers.push({ name: layerName, default: false });
        this.layerGlyphs.set(layerName, new Map());
        this.notice({ kind: 'layers', source: 'Sans', external: false });
        return json(200, { name: layerName });
      }
      case 'POST /api/glyph/rename': return this.rename(name, JSON.parse(body).newName, stale);
      case 'GET /api/glyph': {
        const found = this.read(name);
        return found ? json(200, found) : json(404, { error: `There is no glyph "${name}".` });
      }
      case 'PUT /api/glyph': {
        if (this.holding) await this.holding;
        const match = headers['if-match'];
        if (match === undefined) return json(428, { error: 'A write needs If-Match.' });
        const current = this.revisions.get(name) ?? '0';
        if (bare(match) !== current) {
          return json(412, { error: `The glyph "${name}" changed meanwhile.`, revision: current });
        }
        const value = JSON.parse(body);
        if (value.name !== name) return json(400, { error: 'The name in the body is not the one in the query.' });
        delete value.revision;
        this.put(value);
        this.notice({ kind: 'glyphs', source: 'Sans', layer: null, names: [name], external: false });
        return json(200, { name, revision: this.revisions.get(name) });
      }
      case 'GET /api/changes': {
        const since = url.searchParams.get('since');
        if (since === null || Number(since) < this.seq - this.notices.length) {
          return json(200, { seq: this.seq, changes: [], reset: since !== null });
        }
        const newer = () => this.notices.filter((n) => n.seq > Number(since));
        if (!newer().length) {
          await new Promise((resolve) => {
            const wake = () => {
              this.waiters.delete(wake);
              clearTimeout(timer);
              resolve();
            };
            const timer = setTimeout(wake, LONG_POLL_MS);
            timer.unref();
            this.waiters.add(wake);
          });
        }
        return json(200, { seq: this.seq, changes: newer() });
      }
      case 'POST /api/export': {
        const { format, instance } = JSON.parse(body);
        if (instance === undefined) return json(200, { token: `export-${format}`, name: `Sans-Regular.${format}` });
        const named = this.project.instances.find((i) => i.name === instance);
        if (!named) return json(500, { error: `The family has no instance "${instance}".` });
        return json(200, { token: `export-${format}-${instance}`, name: `Sans-${named.styleName}.${format}` });
      }
      default: return null;
    }
  }

  // Renamed as kavlo-local renames in the default layer: the components, kerning and groups
  // that named the glyph name the new one.
  rename(name, newName, stale) {
    const json = (status, value) => ({ status, type: 'application/json', body: JSON.stringify(value) });
    if (!this.glyphs.has(name)) return json(404, { error: `There is no glyph "${name}".` });
    const refused = stale(this.revisions.get(name));
    if (refused) return refused;
    if (this.glyphs.has(newName)) return json(409, { error: `There is already a glyph "${newName}".` });
    const changed = [name, newName];
    const renamed = new Map();
    for (const [each, value] of this.glyphs) {
      const key = each === name ? newName : each;
      renamed.set(key, each === name ? { ...value, name: newName } : value);
      if (value.components.some((c) => c.base === name)) {
        renamed.set(key, { ...value, components: value.components.map((c) => (c.base === name ? { ...c, base: newName } : c)) });
        this.revisions.set(key, `r${this.next++}`);
        changed.push(key);
      }
    }
    this.glyphs = renamed;
    this.revisions.set(newName, `r${this.next++}`);
    this.revisions.delete(name);
    const swap = (each) => (each === name ? newName : each);
    this.kerning = {
      groups: Object.fromEntries(Object.entries(this.kerning.groups).map(([group, members]) => [group, members.map(swap)])),
      kerning: Object.fromEntries(Object.entries(this.kerning.kerning).map(([first, row]) =>
        [swap(first), Object.fromEntries(Object.entries(row).map(([second, value]) => [swap(second), value]))])),
    };
    this.kerningRevision = `k${this.next++}`;
    this.notice({ kind: 'glyphs', source: 'Sans', layer: null, names: changed, external: false });
    this.notice({ kind: 'kerning', source: 'Sans', external: false });
    return json(200, { name: newName, revision: this.revisions.get(newName) });
  }

  // A layer other than the default one: its glyphs read and written, nothing else.
  answerLayer(method, pathname, name, glyphs, body, headers) {
    const json = (status, value) => ({ status, type: 'application/json', body: JSON.stringify(value) });
    const layer = [...this.layerGlyphs].find(([, each]) => each === glyphs)[0];
    switch (`${method} ${pathname}`) {
      case 'GET /api/outlines': return json(200, { source: 'Sans', layer, glyphs: [...glyphs.values()] });
      case 'GET /api/glyph':
        return glyphs.has(name) ? json(200, glyphs.get(name)) : json(404, { error: `There is no glyph "${name}".` });
      case 'PUT /api/glyph': {
        const current = glyphs.get(name)?.revision ?? '0';
        if (bare(headers['if-match'] ?? '') !== current) return json(412, { error: 'Changed meanwhile.', revision: current });
        glyphs.set(name, { ...JSON.parse(body), revision: `r${this.next++}` });
        this.notice({ kind: 'glyphs', source: 'Sans', layer, names: [name], external: false });
        return json(200, { name, revision: glyphs.get(name).revision });
      }
      default: return null;
    }
  }
}

function bare(match) {
  return match.replace(/^W\//, '').replace(/"/g, '');
}

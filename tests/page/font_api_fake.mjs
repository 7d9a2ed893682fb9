// The font API of a local project as kavlo-local answers it, in memory, for the editor page's
// tests: glyphs with revisions, If-Match on every write (428 without, 412 when stale), the
// change notices as a long poll, and the export preparation. Tests change glyphs "on disk" as
// another program would, and can hold the answers to writes to see what the page does meanwhile.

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
    this.kerning = { groups: {}, kerning: {} };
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
    this.requests.push({ method, path: url.pathname, name, ifMatch: headers['if-match'] });
    const source = url.searchParams.get('source');
    if (source !== null && source !== 'Sans') return json(400, { error: `The project has no source "${source}".` });
    switch (`${method} ${url.pathname}`) {
      case 'GET /api/project': return json(200, { ...this.project, revision: `p${this.next}` });
      case 'GET /api/outlines':
        return json(200, { source: 'Sans', layer: null, glyphs: [...this.glyphs.keys()].map((n) => this.read(n)) });
      case 'GET /api/font': return json(200, { source: 'Sans', revision: 'i1', info: this.info });
      case 'GET /api/kerning': return json(200, { source: 'Sans', revision: 'k1', ...this.kerning });
      case 'GET /api/glyph': {
        const found = this.read(name);
        return found ? json(200, found) : json(404, { error: `There is no glyph "${name}".` });
      }
      case 'PUT /api/glyph': {
        if (this.holding) await this.holding;
        const match = headers['if-match'];
        if (match === undefined) return json(428, { error: 'A write needs If-Match.' });
        const current = this.revisions.get(name) ?? '0';
        if (match.replace(/^W\//, '').replace(/"/g, '') !== current) {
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
        const { format } = JSON.parse(body);
        return json(200, { token: `export-${format}`, name: `Sans-Regular.${format}` });
      }
      default: return null;
    }
  }
}

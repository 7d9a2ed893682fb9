// Runs the editor page (editor/) in Debian's Chromium the two ways it is served: at "/" for a
// local project, with the font API of a local project behind it, and as the shell serves it at
// "/edit/<uid>" for a cloud project, with the cable address written into the page, the shell's
// content security policy, and a cloud behind the page's calls: a project in memory, its
// tickets, and a websocket cable that announces every change.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, installFakeApi, normaliseAnswers } from './harness.mjs';
import { FakeFontApi } from './font_api_fake.mjs';

const ASSETS = fileURLToPath(new URL('../../editor/', import.meta.url));
const ACTION_TIMEOUT_MS = 5000;
const CABLE_MARKER = 'name="desktop-cable-url" content=""';
const CONTENT_TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
const WEBSOCKET_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// A 1 × 1 PNG.
export const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

function policy(connect) {
  return `default-src 'self'; connect-src ${connect}; script-src 'self' 'unsafe-inline' ` +
    "'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; " +
    "frame-src 'none'; form-action 'none'; base-uri 'none'";
}

function square(size) {
  return [{ points: [
    { x: 0, y: 0, type: 'line' }, { x: size, y: 0, type: 'line' },
    { x: size, y: size, type: 'line' }, { x: 0, y: size, type: 'line' },
  ] }];
}

function cloudGlyph(name, unicodes, width, contours, revision) {
  return { name, unicodes, width, contours, components: [], anchors: [], revision };
}

// The cloud's side: one project whose glyphs carry their own revisions, as the service keeps
// them. Tests read `requests` and change glyphs as another window would.
export class FakeCloud {
  constructor() {
    this.uid = 'p-1';
    this.access = 'owner';
    this.glyphs = new Map([
      ['A', cloudGlyph('A', [0x41], 600, square(500), 3)],
      ['B', cloudGlyph('B', [0x42], 620, square(400), 1)],
      ['space', cloudGlyph('space', [0x20], 250, [], 1)],
    ]);
    this.images = [{ signed_id: 'eyJfcmFpbHMiOnt9fQ==--abc', filename: 'sketch one.png', content_type: 'image/png' }];
    this.requests = [];
    this.tickets = new Set();
    this.sockets = new Set();
    this.cableConnections = 0;
    this.nextTicket = 1;
  }

  project() {
    return {
      uid: this.uid,
      name: 'Grotesk',
      access: this.access,
      revision: 7,
      glyphs: [...this.glyphs.values()].map(({ name, unicodes, width, revision }) => ({ name, unicodes, width, revision })),
      images: this.images,
    };
  }

  // A change made elsewhere: saved, then announced on the cable like any change.
  change(name, changes, { announce = true } = {}) {
    const old = this.glyphs.get(name) ?? cloudGlyph(name, [], 0, [], 0);
    const glyph = { ...old, ...changes, revision: old.revision + 1 };
    this.glyphs.set(name, glyph);
    if (announce) this.announce({ type: 'glyph', uid: this.uid, name, revision: glyph.revision });
    return glyph;
  }

  announce(message) {
    const payload = Buffer.from(JSON.stringify(message));
    const header = payload.length < 126
      ? Buffer.from([0x81, payload.length])
      : Buffer.from([0x81, 126, payload.length >> 8, payload.length & 0xff]);
    for (const socket of this.sockets) socket.write(Buffer.concat([header, payload]));
  }

  dropCable() {
    for (const socket of this.sockets) socket.destroy();
    this.sockets.clear();
  }

  // The page's API calls; null when the path is not the cloud's.
  answer(method, url, body, headers) {
    const json = (status, value) => ({ status, type: 'application/json', body: JSON.stringify(value) });
    const fontPrefix = `/fonts/${this.uid}`;
    if (method === 'GET' && url.pathname === fontPrefix) return json(200, this.project());
    if (method === 'GET' && url.pathname === `${fontPrefix}/outlines`) return json(200, { glyphs: [...this.glyphs.values()] });
    if (method === 'GET' && url.pathname === `${fontPrefix}/info`) return json(200, { revision: 1, info: { unitsPerEm: 1000 } });
    if (method === 'GET' && url.pathname === `${fontPrefix}/kerning`) return json(200, { revision: 1, groups: {}, kerning: {} });
    if (method === 'POST' && url.pathname === `${fontPrefix}/cable_ticket`) {
      const ticket = `cable-${this.nextTicket++}`;
      this.tickets.add(ticket);
      return json(200, { ticket });
    }
    if (url.pathname.startsWith(`${fontPrefix}/glyphs/`)) {
      const name = decodeURIComponent(url.pathname.slice(fontPrefix.length + 8));
      const glyph = this.glyphs.get(name);
      if (method === 'GET') return glyph ? json(200, glyph) : json(404, { error: 'not_found' });
      if (method === 'PUT') {
        if (this.access === 'view') return json(403, { error: 'forbidden', message: 'View only' });
        if (headers['if-match']?.replace(/"/g, '') !== String(glyph ? glyph.revision : 0)) {
          return json(412, { error: 'stale', message: 'Stale revision', revision: glyph?.revision ?? 0 });
        }
        const { width, unicodes, contours, components, anchors } = JSON.parse(body);
        const saved = this.change(name, { width, unicodes, contours, components, anchors });
        return json(200, { revision: saved.revision });
      }
    }
    if (method === 'POST' && url.pathname === '/desktop/client/font_ticket') {
      const { uid, format } = JSON.parse(body);
      if (uid !== this.uid) return json(404, { error: 'not_found' });
      return json(200, { ticket: `font-${format}`, name: `Grotesk-Regular.${format}` });
    }
    const blob = '/rails/active_storage/blobs/';
    if (method === 'GET' && url.pathname.startsWith(blob)) {
      const [signedId, filename] = url.pathname.slice(blob.length).split('/');
      const image = this.images.find((each) => each.signed_id === signedId &&
                                               each.filename === decodeURIComponent(filename));
      return image ? { status: 200, type: 'image/png', body: PIXEL } : json(404, { error: 'not_found' });
    }
    return null;
  }

  // The cable: a websocket upgrade admitted only with a ticket never used before.
  upgrade(request, socket) {
    const url = new URL(request.url, 'http://localhost');
    const ticket = url.searchParams.get('ticket');
    if (url.pathname !== '/cable' || !this.tickets.delete(ticket)) {
      socket.end('HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    const accept = createHash('sha1').update(request.headers['sec-websocket-key'] + WEBSOCKET_GUID)
      .digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
                 `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    socket.on('error', () => {});
    socket.on('close', () => this.sockets.delete(socket));
    this.sockets.add(socket);
    this.cableConnections += 1;
  }
}

async function readBody(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

export async function startEditorHarness() {
  const cloud = { current: null };
  const local = { current: null };
  let origin = '';
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const body = await readBody(request);
    if (url.pathname === '/favicon.ico') return response.writeHead(204).end();
    if (url.pathname.startsWith('/api/')) {
      const answer = local.current && await local.current.answer(request.method, url, body, request.headers);
      const { status, type, body: content } = answer ?? { status: 404, type: 'application/json', body: '{"error":"Not found"}' };
      return response.writeHead(status, { 'Content-Type': type }).end(content);
    }
    const fake = cloud.current;
    const answer = fake && await fake.answer(request.method, url, body, request.headers);
    if (fake && (answer || !/^\/([a-z_]+\/)*[a-z_.]*$|^\/edit\//.test(url.pathname))) {
      fake.requests.push({ method: request.method, path: url.pathname, headers: request.headers, body });
      const { status, type, body: content } = answer ?? { status: 404, type: 'text/plain', body: '' };
      return response.writeHead(status, { 'Content-Type': type }).end(content);
    }
    // The page's files: index.html at "/" (kavlo-local) and at "/edit/<uid>" (the shell).
    const cloudPage = url.pathname.startsWith('/edit/');
    const name = cloudPage || url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    let content;
    try {
      if (name.split('/').some((part) => part === '..' || part.startsWith('.'))) throw new Error('outside');
      content = await readFile(path.join(ASSETS, name));
    } catch {
      return response.writeHead(404).end();
    }
    // The cable is the cloud's own websocket; a fake cloud answers it on this server.
    const cableOrigin = fake?.cableOrigin ?? origin.replace(/^http/, 'ws');
    if (cloudPage) {
      content = content.toString('utf8').replaceAll(
        CABLE_MARKER, `name="desktop-cable-url" content="${cableOrigin}/cable"`);
    }
    response.writeHead(200, {
      'Content-Type': CONTENT_TYPES[path.extname(name)] ?? 'application/octet-stream',
      'Content-Security-Policy': policy(cloudPage ? `'self' ${cableOrigin}` : "'self'"),
    });
    return response.end(content);
  });
  server.on('upgrade', (request, socket) => {
    if (cloud.current) cloud.current.upgrade(request, socket);
    else socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });

  return {
    local,
    // Opens the page in a new context, with a fake bridge answering the shell's commands; for
    // a cloud page, `fake` is the cloud behind it. The body runs, then no page error may be left.
    async withPage({ fake = null, font = null, answers = {} } = {}, body) {
      return this.withPages({ fake, font, answers, count: 1 }, (editors) => body(editors[0]));
    },
    // The same with `count` pages side by side, as windows of the shell on one project.
    // A local page (no `fake` cloud) talks to `font`, a fresh local font API unless given.
    async withPages({ fake = null, font = null, answers = {}, count }, body) {
      cloud.current = fake;
      local.current = fake ? null : font ?? new FakeFontApi();
      const context = await browser.newContext();
      context.setDefaultTimeout(ACTION_TIMEOUT_MS);
      const errors = [];
      try {
        const editors = [];
        for (let i = 0; i < count; i += 1) {
          const page = await context.newPage();
          page.on('pageerror', (error) => errors.push(error.message));
          await page.addInitScript(installFakeApi, { answers: normaliseAnswers(answers) });
          await page.goto(fake ? `${origin}/edit/${fake.uid}` : `${origin}/`);
          await page.waitForFunction(() => document.body.dataset.ready === 'true');
          editors.push(new EditorPage(page, local.current));
        }
        await body(editors);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
        fake?.dropCable();
        cloud.current = null;
        local.current = null;
      }
    },
    async close() {
      await browser.close();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

export class EditorPage {
  constructor(page, font) {
    this.page = page;
    this.font = font;
  }

  async calls(key) {
    const all = await this.page.evaluate(() => window.__fake.calls);
    return all.filter((call) => call.key === key).map((call) => call.args);
  }

  async waitForCall(key, count = 1) {
    await this.page.waitForFunction(
      ([k, n]) => window.__fake.calls.filter((call) => call.key === k).length >= n,
      [key, count],
    );
    return (await this.calls(key))[count - 1];
  }

  async dispatch(name, detail) {
    await this.page.evaluate(
      ([n, d]) => window.dispatchEvent(new CustomEvent(n, { detail: d })),
      [name, detail],
    );
  }

  // The glyph names of the overview's cells in sight, in order.
  async cells() {
    return this.page.$$eval('#overview .cell:not([hidden])', (cells) => cells
      .map((cell) => [cell.style.transform, cell.dataset.name])
      .sort(([a], [b]) => {
        const at = (t) => t.match(/-?[\d.]+/g).map(Number);
        const [ax, ay] = at(a);
        const [bx, by] = at(b);
        return ay - by || ax - bx;
      }).map(([, name]) => name));
  }

  async openGlyph(name) {
    // Cells out of sight are kept hidden for reuse and may still carry a name.
    await this.page.dblclick(`#overview .cell[data-name="${name}"]:not([hidden])`);
    await this.page.waitForFunction((n) => document.getElementById('glyph-title').textContent === n
      && document.getElementById('glyph-canvas').dataset.view, name);
    // The glyph is fitted to the canvas on the next frame.
    await this.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  }

  // The page position of a glyph point, from where the canvas shows the glyph.
  async at(x, y) {
    const { view, left, top } = await this.page.$eval('#glyph-canvas', (canvas) => {
      const rect = canvas.getBoundingClientRect();
      return { view: JSON.parse(canvas.dataset.view), left: rect.left, top: rect.top };
    });
    return { x: left + view.x + x * view.scale, y: top + view.y - y * view.scale };
  }

  async click(x, y) {
    const p = await this.at(x, y);
    await this.page.mouse.click(p.x, p.y);
  }

  async drag([x0, y0], [x1, y1]) {
    const a = await this.at(x0, y0);
    const b = await this.at(x1, y1);
    await this.page.mouse.move(a.x, a.y);
    await this.page.mouse.down();
    await this.page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 3 });
    await this.page.mouse.move(b.x, b.y, { steps: 3 });
    await this.page.mouse.up();
  }

  async tool(name) {
    await this.page.click(`#tools button[data-tool="${name}"]`);
  }

  async saveStatus() {
    return this.page.textContent('#save-status .text');
  }

  async waitSaved() {
    await this.page.waitForFunction(() => document.querySelector('#save-status .text').textContent === 'Saved');
  }

  async lastMenu() {
    const menus = await this.calls('update_menu');
    return menus[menus.length - 1];
  }
}

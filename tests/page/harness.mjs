// Runs the launcher page in Debian's Chromium against a fake page API whose answers each test
// scripts. The page is served over loopback HTTP so that local storage and the 'storage' event
// behave as they do between two launcher windows of the shell.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const UI_DIR = fileURLToPath(new URL('../../ui/', import.meta.url));
// The version the program carries, from the one place it is written.
export const VERSION = (
  await readFile(new URL('../../CMakeLists.txt', import.meta.url), 'utf8')
).match(/^project\(kavlo VERSION (\S+)/m)[1];
export const CHROMIUM = process.env.KAVLO_CHROMIUM ?? '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
// A page that never reaches the awaited state fails its test instead of stalling the run.
const ACTION_TIMEOUT_MS = 5000;
const CONTENT_TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript' };

// Answers that let a page start quietly; tests override what they look at.
const DEFAULT_ANSWERS = {
  project_charsets: { value: [] },
  check_updates: { value: null },
  update_menu: { value: null },
  'app.getName': { value: 'kavlo' },
  'app.getVersion': { value: VERSION },
};

// Serves ui/ only. The policy forbids inline and foreign scripts, as a shell policy that admits
// launcher.js alone would.
async function startServer() {
  const server = createServer(async (request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.replace(/^\/$/, '/index.html');
    // The browser asks for an icon the page does not have; a 404 would read as a page error.
    if (name === '/favicon.ico') return response.writeHead(204).end();
    const file = path.join(UI_DIR, path.normalize(name));
    if (!file.startsWith(UI_DIR)) return response.writeHead(404).end();
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': "script-src 'self'",
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// Runs in the page before launcher.js. Every call is recorded; its answer is the next entry of
// the call's queue (the last entry repeats). An entry is {value}, {error} (an Error),
// {reject} (a plain value) or {pending: true}, which the test settles later.
export function installFakeApi({ answers, start, storage }) {
  const queues = answers;
  const calls = [];
  const waiting = new Map();
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  function call(key, args) {
    const id = calls.length + 1;
    calls.push({ id, key, args: copy(args) });
    const queue = queues[key] ?? [{ value: null }];
    const entry = queue.length > 1 ? queue.shift() : queue[0];
    if (entry.pending) return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
    if ('error' in entry) return Promise.reject(new Error(entry.error));
    if ('reject' in entry) return Promise.reject(entry.reject);
    return Promise.resolve(copy(entry.value));
  }

  window.__fake = {
    calls,
    answer(key, entries) {
      queues[key] = entries;
    },
    settle(id, entry) {
      const { resolve, reject } = waiting.get(id);
      waiting.delete(id);
      if ('error' in entry) reject(new Error(entry.error));
      else resolve(entry.value);
    },
  };
  window.kavlo = {
    invoke: (command, args) => call(command, args),
    dialog: {
      open: (options) => call('dialog.open', options),
      save: (options) => call('dialog.save', options),
    },
    app: {
      getName: () => call('app.getName'),
      getVersion: () => call('app.getVersion'),
    },
  };
  if (start !== undefined) window.__kavloStart = start;
  for (const [key, value] of Object.entries(storage ?? {})) localStorage.setItem(key, value);
}

export function normaliseAnswers(answers) {
  const queues = {};
  for (const [key, entry] of Object.entries({ ...DEFAULT_ANSWERS, ...answers })) {
    queues[key] = Array.isArray(entry) ? entry : [entry];
  }
  return queues;
}

// One browser and one server for a test file; each test opens its own context, so local
// storage starts empty unless the test seeds it.
export async function startHarness() {
  const server = await startServer();
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    async newContext() {
      const context = await browser.newContext();
      context.setDefaultTimeout(ACTION_TIMEOUT_MS);
      return context;
    },
    async open(context, { answers = {}, start, storage } = {}) {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('console', (message) => {
        if (message.type() === 'error') errors.push(message.text());
      });
      await page.addInitScript(installFakeApi, { answers: normaliseAnswers(answers), start, storage });
      await page.goto(`${origin}/index.html`);
      await settled(page);
      return new Launcher(page, errors);
    },
    // Runs a test body against a fresh launcher page and fails on any page error.
    async withLauncher(options, body) {
      const context = await this.newContext();
      try {
        const launcher = await this.open(context, options);
        await body(launcher);
        assert.deepEqual(launcher.errors, []);
      } finally {
        await context.close();
      }
    },
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Lets every answered promise chain and mutation observer of the page run.
async function settled(page) {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

export class Launcher {
  constructor(page, errors) {
    this.page = page;
    this.errors = errors;
  }

  async settled() {
    await settled(this.page);
  }

  async calls(key) {
    const all = await this.page.evaluate(() => window.__fake.calls);
    return key === undefined ? all : all.filter((call) => call.key === key);
  }

  async argsOf(key) {
    return (await this.calls(key)).map((call) => call.args);
  }

  async waitForCall(key, count = 1) {
    await this.page.waitForFunction(
      ([k, n]) => window.__fake.calls.filter((call) => call.key === k).length >= n,
      [key, count],
    );
    return (await this.calls(key))[count - 1];
  }

  async answer(key, entries) {
    await this.page.evaluate(([k, e]) => window.__fake.answer(k, e), [key, entries]);
  }

  async settle(call, entry) {
    await this.page.evaluate(([id, e]) => window.__fake.settle(id, e), [call.id, entry]);
    await this.settled();
  }

  async click(selector) {
    await this.page.click(selector);
    await this.settled();
  }

  // The import button sits inside a collapsed details element, as the user finds it.
  async importFont() {
    await this.page.click('details > summary');
    await this.click('#import-project');
  }

  async dispatch(name, detail) {
    await this.page.evaluate(
      ([n, d]) => window.dispatchEvent(new CustomEvent(n, { detail: d })),
      [name, detail],
    );
    await this.settled();
  }

  async text(selector) {
    return this.page.textContent(selector);
  }

  async isHidden(selector) {
    return this.page.$eval(selector, (element) => element.hidden);
  }

  async isDisabled(selector) {
    return this.page.$eval(selector, (element) => element.disabled);
  }

  async statusClass() {
    return this.page.$eval('#status', (element) => element.className);
  }

  async recentStorage() {
    return this.page.evaluate(() => JSON.parse(localStorage.getItem('recentUfos')));
  }

  // [strong, small] of every project button under the selector.
  async projectRows(selector) {
    return this.page.$$eval(`${selector} .recent-project`, (buttons) =>
      buttons.map((button) => [
        button.querySelector('strong').textContent,
        button.querySelector('small').textContent,
      ]),
    );
  }

  async lastMenu() {
    const menus = await this.argsOf('update_menu');
    return menus.length ? menus[menus.length - 1].enabled : undefined;
  }
}

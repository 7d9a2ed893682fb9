// kavlo-local from the build behind the editor page, for the page tests: a small UFO written
// to a temporary folder, the runtime started on it as the shell starts it, and the page's calls
// forwarded to it as the kavlo-editor scheme does (only the headers the scheme lets through).
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

const RUNTIME = process.env.KAVLO_LOCAL;
const FORWARDED_HEADERS = ['accept', 'content-type', 'if-match', 'x-kavlo-request-id'];

const plist = (body) => `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
${body}
</plist>
`;

// A UFO with two glyphs: "A" with a square, "space" with nothing.
export const UFO_FILES = {
  'metainfo.plist': plist('<dict><key>creator</key><string>org.kavlo.tests</string><key>formatVersion</key><integer>3</integer></dict>'),
  'fontinfo.plist': plist('<dict><key>familyName</key><string>Sans</string><key>styleName</key><string>Regular</string><key>unitsPerEm</key><integer>1000</integer><key>ascender</key><integer>750</integer><key>descender</key><integer>-250</integer></dict>'),
  'layercontents.plist': plist('<array><array><string>public.default</string><string>glyphs</string></array></array>'),
  'lib.plist': plist('<dict><key>public.glyphOrder</key><array><string>A</string><string>space</string></array></dict>'),
  'glyphs/contents.plist': plist('<dict><key>A</key><string>A_.glif</string><key>space</key><string>space.glif</string></dict>'),
  'glyphs/A_.glif': `<?xml version="1.0" encoding="UTF-8"?>
<glyph name="A" format="2">
  <advance width="600"/>
  <unicode hex="0041"/>
  <outline>
    <contour>
      <point x="50" y="0" type="line"/>
      <point x="550" y="0" type="line"/>
      <point x="550" y="500" type="line"/>
      <point x="50" y="500" type="line"/>
    </contour>
  </outline>
</glyph>
`,
  'glyphs/space.glif': `<?xml version="1.0" encoding="UTF-8"?>
<glyph name="space" format="2">
  <advance width="250"/>
  <unicode hex="0020"/>
</glyph>
`,
};

export class RealRuntime {
  static async start() {
    const runtime = new RealRuntime();
    runtime.folder = await mkdtemp(path.join(tmpdir(), 'editor-page-ufo-'));
    runtime.ufo = path.join(runtime.folder, 'Sans.ufo');
    for (const [name, content] of Object.entries(UFO_FILES)) {
      await mkdir(path.dirname(path.join(runtime.ufo, name)), { recursive: true });
      await writeFile(path.join(runtime.ufo, name), content);
    }
    runtime.process = spawn(RUNTIME, ['--open-existing', '--project', runtime.ufo, '--port', '0', '--parent-stdin'], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, KAVLO_FAMILY_DESTINATION: path.join(runtime.folder, 'family.json') },
    });
    const line = await new Promise((resolve, reject) => {
      const lines = createInterface({ input: runtime.process.stdout });
      lines.once('line', (first) => {
        lines.close();
        resolve(first);
      });
      runtime.process.once('exit', () => reject(new Error('kavlo-local ended before its address')));
    });
    const address = /^Kavlo local prototype: (http:\/\/127\.0\.0\.1:\d+)\/$/.exec(line);
    if (!address) throw new Error(`kavlo-local said: ${line}`);
    runtime.address = address[1];
    return runtime;
  }

  // Whether this runtime serves the font API the page is built on.
  async hasFontApi() {
    const response = await fetch(`${this.address}/api/outlines`);
    return response.ok;
  }

  // The page's writes wait here until release(), as a slow link would hold them.
  hold() {
    let release;
    this.holding = new Promise((resolve) => { release = resolve; });
    return () => {
      this.holding = null;
      release();
    };
  }

  async answer(method, url, body, headers) {
    if (method === 'PUT' && this.holding) await this.holding;
    const forwarded = Object.fromEntries(FORWARDED_HEADERS.filter((name) => headers[name] !== undefined)
      .map((name) => [name, headers[name]]));
    const response = await fetch(`${this.address}${url.pathname}${url.search}`, {
      method, headers: forwarded, body: method === 'GET' || method === 'HEAD' ? undefined : body,
    });
    return {
      status: response.status,
      type: response.headers.get('content-type') ?? 'application/json',
      body: Buffer.from(await response.arrayBuffer()),
    };
  }

  async glyph(name) {
    return (await fetch(`${this.address}/api/glyph?${new URLSearchParams({ name })}`)).json();
  }

  // A write by another client of the runtime, straight to it.
  async putGlyph(glyph) {
    const { revision, ...body } = glyph;
    const response = await fetch(`${this.address}/api/glyph?${new URLSearchParams({ name: glyph.name })}`, {
      method: 'PUT', headers: { 'Content-Type': 'application/json', 'If-Match': `"${revision}"` }, body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`PUT ${glyph.name}: ${response.status}`);
  }

  file(name) {
    return readFile(path.join(this.ufo, name), 'utf8');
  }

  async stop() {
    this.process.stdin.end();
    await new Promise((resolve) => (this.process.exitCode !== null ? resolve() : this.process.once('exit', resolve)));
    await rm(this.folder, { recursive: true, force: true });
  }
}

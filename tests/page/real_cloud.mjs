// The development cloud service behind the editor page, for the page tests: kavlo-cloud-dev
// runs with a fresh store, the real kavlo-local signs in to it through the scripted browser,
// and the page's calls reach it the way the shell forwards them (the token added, images
// through the image call). The programs come from the build, named by the test's environment.
import { spawn, execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const PROGRAMS = {
  service: process.env.KAVLO_CLOUD_DEV,
  runtime: process.env.KAVLO_LOCAL,
  browser: process.env.KAVLO_TEST_BROWSER,
};
export const REAL_CLOUD_MISSING = Object.values(PROGRAMS).every(Boolean)
  ? false : 'needs KAVLO_CLOUD_DEV, KAVLO_LOCAL and KAVLO_TEST_BROWSER (set by ctest)';

const FORWARDED = /^\/fonts\/|^\/desktop\/client\/(fonts|font_ticket)$/;
const BLOB = '/rails/active_storage/blobs/';
const COPIED_HEADERS = ['content-type', 'if-match'];

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream });
    lines.once('line', (line) => {
      lines.close();
      resolve(line);
    });
    stream.once('end', () => reject(new Error('no line')));
  });
}

export class RealCloud {
  static async start(projectName) {
    const cloud = new RealCloud();
    cloud.requests = [];
    cloud.folder = await mkdtemp(path.join(tmpdir(), 'cloud-client-page-'));
    const errors = await cloud.run('127.0.0.1:0');
    cloud.cableOrigin = cloud.address.replace(/^http/, 'ws');
    const password = /"designer" with the password (\S+)/.exec(errors())?.[1];
    if (!password) throw new Error(`no password for the designer: ${errors()}`);

    // The runtime signs in, as the shell has it do when the user opens the cloud list.
    const runtime = path.join(cloud.folder, 'runtime');
    await mkdir(path.join(runtime, '_internal'), { recursive: true });
    await copyFile(PROGRAMS.runtime, path.join(runtime, 'kavlo-local'));
    await writeFile(path.join(runtime, '_internal', 'desktop-site'), `${cloud.address}/\n`);
    const { stdout } = await promisify(execFile)(path.join(runtime, 'kavlo-local'), ['--cloud-login'], {
      env: {
        ...process.env,
        HOME: cloud.folder,
        XDG_STATE_HOME: path.join(cloud.folder, 'state'),
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(cloud.folder, 'no-bus')}`,
        BROWSER: PROGRAMS.browser,
        KAVLO_TEST_BROWSER_LOG: path.join(cloud.folder, 'browser.log'),
        KAVLO_TEST_BROWSER_USER: 'designer',
        KAVLO_TEST_BROWSER_PASSWORD: password,
      },
    });
    cloud.token = stdout.trim();
    const list = await cloud.call('GET', '/desktop/client/fonts');
    cloud.uid = (await list.json()).projects.find((project) => project.name === projectName).uid;
    return cloud;
  }

  // Runs the service on its data folder; what it wrote on its standard error so far.
  async run(listen) {
    this.process = spawn(PROGRAMS.service, ['--data', path.join(this.folder, 'data'), '--listen', listen],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    let errors = '';
    this.process.stderr.on('data', (chunk) => { errors += chunk; });
    const announced = await firstLine(this.process.stdout);
    this.address = announced.replace(/^kavlo-cloud-dev: /, '').replace(/\/$/, '');
    return () => errors;
  }

  // The service goes away, as a server that is shut down does; `resume` starts it again on the
  // same data and address.
  async halt() {
    this.process.kill('SIGTERM');
    await new Promise((resolve) => this.process.once('exit', resolve));
  }

  async resume() {
    await this.run(new URL(this.address).host);
  }

  call(method, pathAndQuery, { headers = {}, body } = {}) {
    return fetch(`${this.address}${pathAndQuery}`, {
      method,
      headers: { ...headers, authorization: `Bearer kavlo_cloud_${this.token}`, accept: 'application/json' },
      body: method === 'GET' || method === 'HEAD' ? undefined : body,
      redirect: 'manual',
    });
  }

  // The page's calls, forwarded as the shell's scheme does; null for anything else.
  async answer(method, url, body, headers) {
    let target = null;
    if (FORWARDED.test(url.pathname)) {
      target = url.pathname + url.search;
    } else if (method === 'GET' && url.pathname.startsWith(BLOB)) {
      const signedId = url.pathname.slice(BLOB.length).split('/')[0];
      target = `/desktop/client/image?${new URLSearchParams({ uid: this.uid, signed_id: signedId })}`;
      method = 'GET';
    }
    if (!target) return null;
    const copied = Object.fromEntries(COPIED_HEADERS.filter((name) => headers[name] !== undefined)
      .map((name) => [name, headers[name]]));
    let response;
    try {
      response = await this.call(method, target, { headers: copied, body });
    } catch {
      // The shell's scheme answers a service it cannot reach with a bare 502.
      return { status: 502, type: 'application/octet-stream', body: Buffer.alloc(0) };
    }
    return {
      status: response.status,
      type: response.headers.get('content-type') ?? 'application/json',
      body: Buffer.from(await response.arrayBuffer()),
    };
  }

  dropCable() {}

  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) await this.halt();
    await rm(this.folder, { recursive: true, force: true });
  }
}

// The font API as the page calls it, for a local project (kavlo-local behind kavlo-editor) and
// for a cloud project (the cloud service behind kavlo-cloud): one interface, so nothing above this
// module knows which back end it talks to.
import { normalise } from '../model/glyph.js';

/** @typedef {import('../model/glyph.js').Glyph} Glyph */
/**
 * @typedef {{id: string, name: string, layer: string | null}} Source
 * @typedef {{name: string, default: boolean}} Layer
 * @typedef {{signed_id: string, filename: string}} StoredImage
 * @typedef {{name: string, sources: Source[], readOnly: string | null, revision: string,
 *            instances?: string[], access?: string, images?: StoredImage[]}} Project
 * @typedef {{kind: 'glyphs', source: string | null, layer: string | null, names: string[],
 *            revisions?: Record<string, string>} |
 *           {kind: 'info' | 'kerning' | 'layers', source: string | null} | {kind: 'reload'}} Notice
 * @typedef {import('../model/kerning.js').Kerning} Kerning
 * @typedef {{value: Kerning, revision: string}} KerningData
 * @typedef {{
 *   kind: 'local' | 'cloud',
 *   project(): Promise<Project>,
 *   layers(source: string): Promise<Layer[]>,
 *   addLayer?: (source: string, name: string) => Promise<void>,
 *   outlines(source: string, layer?: string | null): Promise<Glyph[]>,
 *   glyph(source: string, name: string, layer?: string | null): Promise<Glyph>,
 *   putGlyph(source: string, glyph: Glyph, revision: string, layer?: string | null): Promise<{revision: string}>,
 *   renameGlyph?: (source: string, layer: string | null, name: string, newName: string, revision: string)
 *     => Promise<{revision: string}>,
 *   kerning(source: string): Promise<KerningData>,
 *   putKerning(source: string, value: Kerning, revision: string): Promise<{revision: string}>,
 *   fontInfo(source: string): Promise<{value: Record<string, unknown>, revision: string}>,
 *   putFontInfo(source: string, info: Record<string, unknown>, revision: string): Promise<{revision: string}>,
 *   watch(onNotice: (notice: Notice) => void, onState: (live: boolean) => void): () => void,
 * }} FontApi
 */

/** A refused call: the status and the text the back end gave, shown as it stands. */
export class ApiError extends Error {
  /** @param {number} status @param {string} message @param {any} body */
  constructor(status, message, body) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

// The cloud scheme answers a bare 502 when the service could not be reached (or answered with
// something that is not the service's): the page says so in words.
const CLOUD_UNREACHABLE = 'The cloud service cannot be reached.';
const BAD_GATEWAY = 502;

/**
 * One call; the answer's JSON, or an ApiError with the back end's text (`message` before
 * `error`, as the cloud keeps its code in `error`). A failed connection is status 0; with
 * `unreachable`, it and a bare 502 carry that text instead.
 * @param {string} path @param {RequestInit} [options] @param {string} [unreachable]
 * @returns {Promise<any>}
 */
export async function call(path, options = {}, unreachable) {
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    throw new ApiError(0, unreachable ?? `No connection: ${error instanceof Error ? error.message : String(error)}`, null);
  }
  const body = await response.json().catch(() => null);
  if (!response.ok) {
    const bare = !body && response.status === BAD_GATEWAY && unreachable;
    throw new ApiError(response.status, bare || (body && (body.message || body.error)) || `HTTP ${response.status}`, body);
  }
  return body;
}

/** @param {unknown} value @param {string} revision @returns {RequestInit} */
function write(value, revision, method = 'PUT') {
  return {
    method,
    headers: { 'Content-Type': 'application/json', 'If-Match': `"${revision}"` },
    body: JSON.stringify(value),
  };
}

/** The glyph as it is sent: what the page knows of it, without the revision it carries.
 * @param {Glyph} glyph */
function body(glyph) {
  const { revision: _revision, ...rest } = glyph;
  return rest;
}

/** @param {any} answer @returns {KerningData} */
function kerningData(answer) {
  return { value: { groups: answer.groups ?? {}, kerning: answer.kerning ?? {} }, revision: String(answer.revision) };
}

/** @param {any} answer */
function infoData(answer) {
  return { value: /** @type {Record<string, unknown>} */ (answer.info ?? {}), revision: String(answer.revision) };
}

/** @param {any} answer */
function revisionOf(answer) {
  return { revision: String(answer.revision) };
}

// The long poll is started again after this long when it fails, doubling up to the last.
const RETRY_MS = [500, 1000, 2000, 4000, 8000, 15000];

/** @returns {FontApi} */
export function localApi() {
  /** @param {Record<string, string | null | undefined>} params */
  const query = (params) => {
    const search = new URLSearchParams();
    for (const [key, value] of Object.entries(params)) if (value !== null && value !== undefined) search.set(key, value);
    return search.toString();
  };
  return {
    kind: 'local',
    async project() {
      const project = await call('/api/project');
      return {
        name: project.name,
        revision: String(project.revision),
        readOnly: project.readOnly ?? null,
        sources: (project.sources ?? []).map((/** @type {any} */ s) => ({ id: s.id, name: s.name, layer: s.layer ?? null })),
        instances: (project.instances ?? []).map((/** @type {any} */ i) => String(i.name)),
      };
    },
    async layers(source) {
      return (await call(`/api/layers?${query({ source })}`)).layers;
    },
    async addLayer(source, name) {
      // A new layer is not a new version of anything: there is no revision to send.
      await call(`/api/layers?${query({ source })}`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name }),
      });
    },
    async outlines(source, layer) {
      return (await call(`/api/outlines?${query({ source, layer })}`)).glyphs.map(normalise);
    },
    async glyph(source, name, layer) {
      return normalise(await call(`/api/glyph?${query({ source, layer, name })}`));
    },
    async putGlyph(source, glyph, revision, layer) {
      const answer = await call(`/api/glyph?${query({ source, layer, name: glyph.name })}`, write(body(glyph), revision));
      return { revision: String(answer.revision) };
    },
    async renameGlyph(source, layer, name, newName, revision) {
      const answer = await call(`/api/glyph/rename?${query({ source, layer, name })}`, write({ newName }, revision, 'POST'));
      return { revision: String(answer.revision) };
    },
    async kerning(source) {
      return kerningData(await call(`/api/kerning?${query({ source })}`));
    },
    async putKerning(source, value, revision) {
      return revisionOf(await call(`/api/kerning?${query({ source })}`, write(value, revision)));
    },
    async fontInfo(source) {
      return infoData(await call(`/api/font?${query({ source })}`));
    },
    async putFontInfo(source, info, revision) {
      return revisionOf(await call(`/api/font?${query({ source })}`, write({ info }, revision)));
    },
    watch(onNotice, onState) {
      let stopped = false;
      let failures = 0;
      /** @type {number | null} */
      let since = null;
      const poll = async () => {
        while (!stopped) {
          try {
            const answer = await call(`/api/changes${since === null ? '' : `?since=${since}`}`);
            if (stopped) return;
            failures = 0;
            onState(true);
            // A first answer, or one after missed notices, says only where the sequence is.
            if (answer.reset && since !== null) onNotice({ kind: 'reload' });
            since = answer.seq;
            for (const change of answer.changes ?? []) {
              if (change.kind === 'glyphs') {
                onNotice({ kind: 'glyphs', source: change.source ?? null, layer: change.layer ?? null, names: change.names ?? [] });
              } else if (change.kind === 'info' || change.kind === 'kerning' || change.kind === 'layers') {
                onNotice({ kind: change.kind, source: change.source ?? null });
              }
              else if (change.kind === 'project') onNotice({ kind: 'reload' });
            }
          } catch {
            if (stopped) return;
            onState(false);
            await new Promise((resolve) => setTimeout(resolve, RETRY_MS[Math.min(failures, RETRY_MS.length - 1)]));
            failures += 1;
          }
        }
      };
      poll();
      return () => {
        stopped = true;
      };
    },
  };
}

/** A call to the cloud through the cloud scheme. @param {string} path @param {RequestInit} [options] */
export const callCloud = (path, options) => call(path, options, CLOUD_UNREACHABLE);

// A path segment for a name the page did not make: "/" cannot be sent, anything else is escaped.
/** @param {string} text */
function segment(text) {
  return encodeURIComponent(text);
}

/** @param {string} uid @returns {FontApi} */
export function cloudApi(uid) {
  const font = `/fonts/${segment(uid)}`;
  /** @param {any} glyph */
  const withRevision = (glyph) => normalise({ ...glyph, revision: String(glyph.revision) });
  return {
    kind: 'cloud',
    async project() {
      const project = await callCloud(font);
      return {
        name: project.name,
        revision: String(project.revision),
        readOnly: project.access === 'view' ? 'You can view this project but not edit it.' : null,
        access: project.access,
        images: project.images ?? [],
        sources: [{ id: 'default', name: project.name, layer: null }],
      };
    },
    async layers() {
      return [{ name: 'public.default', default: true }];
    },
    async outlines() {
      return (await callCloud(`${font}/outlines`)).glyphs.map(withRevision);
    },
    async glyph(_source, name) {
      return withRevision(await callCloud(`${font}/glyphs/${segment(name)}`));
    },
    async putGlyph(_source, glyph, revision) {
      const answer = await callCloud(`${font}/glyphs/${segment(glyph.name)}`, write(body(glyph), revision));
      return { revision: String(answer.revision) };
    },
    async kerning() {
      return kerningData(await callCloud(`${font}/kerning`));
    },
    async putKerning(_source, value, revision) {
      return revisionOf(await callCloud(`${font}/kerning`, write(value, revision)));
    },
    async fontInfo() {
      return infoData(await callCloud(`${font}/info`));
    },
    async putFontInfo(_source, info, revision) {
      return revisionOf(await callCloud(`${font}/info`, write({ info }, revision)));
    },
    watch(onNotice, onState) {
      let stopped = false;
      let failures = 0;
      /** @type {WebSocket | null} */
      let socket = null;
      const meta = document.querySelector('meta[name="desktop-cable-url"]');
      const address = meta ? meta.getAttribute('content') ?? '' : '';
      const retry = () => {
        if (stopped) return;
        onState(false);
        // Every connection after the first reloads what it may have missed.
        setTimeout(() => connect(true), RETRY_MS[Math.min(failures, RETRY_MS.length - 1)]);
        failures += 1;
      };
      const connect = async (again = false) => {
        if (stopped || !address) return;
        let ticket;
        try {
          ticket = (await callCloud(`${font}/cable_ticket`, { method: 'POST' })).ticket;
        } catch {
          retry();
          return;
        }
        const opened = new WebSocket(`${address}${address.includes('?') ? '&' : '?'}ticket=${encodeURIComponent(ticket)}`);
        socket = opened;
        opened.addEventListener('open', () => {
          failures = 0;
          onState(true);
          if (again) onNotice({ kind: 'reload' });
        });
        opened.addEventListener('message', (event) => {
          let message;
          try {
            message = JSON.parse(event.data);
          } catch {
            return;
          }
          if (!message || message.uid !== uid) return;
          if (message.type === 'info' || message.type === 'kerning') onNotice({ kind: message.type, source: 'default' });
          if (message.type !== 'glyph') return;
          onNotice({ kind: 'glyphs', source: 'default', layer: null, names: [message.name],
                     revisions: { [message.name]: String(message.revision) } });
        });
        opened.addEventListener('close', () => {
          if (socket !== opened || stopped) return;
          socket = null;
          retry();
        });
      };
      connect();
      return () => {
        stopped = true;
        socket?.close();
      };
    },
  };
}

/** The uid of the cloud project when the page is at /edit/<uid>; null for a local project.
 * @param {string} path */
export function cloudProjectUid(path) {
  const match = /^\/edit\/([A-Za-z0-9_-]{1,64})$/.exec(path);
  return match ? match[1] : null;
}

// The font API as the page calls it, for a local project (kavlo-local behind kavlo-editor) and
// for a cloud project (the cloud service behind kavlo-cloud): one interface, so nothing above this
// module knows which back end it talks to.
import { normalise } from '../model/glyph.js';

/** @typedef {import('../model/glyph.js').Glyph} Glyph */
/**
 * @typedef {{id: string, name: string}} Source
 * @typedef {{signed_id: string, filename: string}} StoredImage
 * @typedef {{name: string, sources: Source[], readOnly: string | null, revision: string,
 *            access?: string, images?: StoredImage[]}} Project
 * @typedef {{kind: 'glyphs', source: string | null, names: string[], revisions?: Record<string, string>} |
 *           {kind: 'reload'}} Notice
 * @typedef {{groups: Record<string, string[]>, kerning: Record<string, Record<string, number>>,
 *            revision: string}} KerningData
 * @typedef {{
 *   kind: 'local' | 'cloud',
 *   project(): Promise<Project>,
 *   outlines(source: string): Promise<Glyph[]>,
 *   glyph(source: string, name: string): Promise<Glyph>,
 *   putGlyph(source: string, glyph: Glyph, revision: string): Promise<{revision: string}>,
 *   kerning(source: string): Promise<KerningData>,
 *   fontInfo(source: string): Promise<Record<string, unknown>>,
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
        sources: (project.sources ?? []).map((/** @type {any} */ s) => ({ id: s.id, name: s.name })),
      };
    },
    async outlines(source) {
      return (await call(`/api/outlines?${query({ source })}`)).glyphs.map(normalise);
    },
    async glyph(source, name) {
      return normalise(await call(`/api/glyph?${query({ source, name })}`));
    },
    async putGlyph(source, glyph, revision) {
      const answer = await call(`/api/glyph?${query({ source, name: glyph.name })}`, write(body(glyph), revision));
      return { revision: String(answer.revision) };
    },
    async kerning(source) {
      const answer = await call(`/api/kerning?${query({ source })}`);
      return { groups: answer.groups ?? {}, kerning: answer.kerning ?? {}, revision: String(answer.revision) };
    },
    async fontInfo(source) {
      return (await call(`/api/font?${query({ source })}`)).info ?? {};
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
              // The page edits each source's own layer; other layers' notices are not about it.
              if (change.kind === 'glyphs' && (change.layer ?? null) === null) {
                onNotice({ kind: 'glyphs', source: change.source ?? null, names: change.names ?? [] });
              }
              else if (change.kind === 'project' || change.kind === 'layers') onNotice({ kind: 'reload' });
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
        sources: [{ id: 'default', name: project.name }],
      };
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
      const answer = await callCloud(`${font}/kerning`);
      return { groups: answer.groups ?? {}, kerning: answer.kerning ?? {}, revision: String(answer.revision) };
    },
    async fontInfo() {
      return (await callCloud(`${font}/info`)).info ?? {};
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
          if (!message || message.uid !== uid || message.type !== 'glyph') return;
          onNotice({ kind: 'glyphs', source: 'default', names: [message.name], revisions: { [message.name]: String(message.revision) } });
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

// The editor page's cloud mode: the kavlo shell shows a cloud project at /edit/<uid> and
// forwards the page's calls to the cloud service. The page lists the project's glyphs, edits
// one at a time (advance width, code points, point coordinates), shows the project's images,
// and follows the cable so that changes made in another window show here at once.
// editor.js, loaded after this file, provides log, run, invoke and $, and starts the page.
'use strict';

const ACCESS_LABELS = { owner: 'Owner', edit: 'Can edit', view: 'View only' };
// The cable is reopened after these many milliseconds, doubling up to the last.
const CABLE_RETRY_MS = [500, 1000, 2000, 4000, 8000, 15000];
const SVG = 'http://www.w3.org/2000/svg';

// The uid of the cloud project when the page is at /edit/<uid>; null for a local project.
function cloudProjectUid(path) {
  const match = /^\/edit\/([A-Za-z0-9_-]{1,64})$/.exec(path);
  return match ? match[1] : null;
}

// A path segment for names the page did not make: only what would break the path is escaped,
// so a signed id reaches the service exactly as written.
function pathSegment(text) {
  return encodeURIComponent(text).replace(/%(21|24|26|27|28|29|2A|2B|2C|3B|3D|3A|40)/g,
                                          (escape) => decodeURIComponent(escape));
}

function hex(code) {
  return code.toString(16).toUpperCase().padStart(4, '0');
}

// "0041 61, U+0062" → [0x41, 0x61, 0x62]; throws on anything that is not a code point.
function parseUnicodes(text) {
  return text.split(/[\s,]+/).filter(Boolean).map((part) => {
    const digits = part.replace(/^U\+/i, '');
    const code = /^[0-9A-Fa-f]{1,6}$/.test(digits) ? parseInt(digits, 16) : NaN;
    if (!(code <= 0x10FFFF)) throw new Error(`Not a code point: ${part}`);
    return code;
  });
}

// The SVG path of GLIF contours: on-curve points join with lines, off-curve points before a
// "curve" point are its cubic handles, before a "qcurve" point its quadratic ones (with the
// implied on-curve points between two handles). A contour starting with "move" stays open.
function outlinePath(contours) {
  const parts = [];
  for (const contour of contours) {
    if (!contour.length) continue;
    const open = contour[0].type === 'move';
    const start = contour.findIndex((point) => point.type !== 'offcurve');
    if (start < 0) continue;  // a contour of handles only draws nothing
    const points = open ? contour : [...contour.slice(start), ...contour.slice(0, start)];
    const sequence = open ? points.slice(1) : [...points.slice(1), points[0]];
    parts.push(`M${points[0].x} ${points[0].y}`);
    let handles = [];
    sequence.forEach((point, index) => {
      if (point.type === 'offcurve') {
        handles.push(point);
        return;
      }
      // "Z" draws the closing line by itself.
      const closing = !open && index === sequence.length - 1;
      if (closing && !handles.length) return;
      if (point.type === 'curve' && handles.length === 2) {
        parts.push(`C${handles[0].x} ${handles[0].y} ${handles[1].x} ${handles[1].y} ` +
                   `${point.x} ${point.y}`);
      } else if (handles.length) {
        for (let i = 0; i < handles.length; i += 1) {
          const next = i + 1 < handles.length
            ? { x: (handles[i].x + handles[i + 1].x) / 2, y: (handles[i].y + handles[i + 1].y) / 2 }
            : point;
          parts.push(`Q${handles[i].x} ${handles[i].y} ${next.x} ${next.y}`);
        }
      } else {
        parts.push(`L${point.x} ${point.y}`);
      }
      handles = [];
    });
    if (!open) parts.push('Z');
  }
  return parts.join(' ');
}

function createCloudEditor(uid) {
  const state = {
    project: null,
    glyphs: new Map(),   // name → {name, unicodes, width}
    glyph: null,         // the glyph being edited, as last loaded or saved
    draft: null,         // its contours as being edited
    dirty: false,
    saving: false,
    imageUrls: [],
    cable: null,
    cableFailures: 0,
  };

  async function call(path, options = {}) {
    const response = await fetch(path, options);
    const body = await response.json().catch(() => null);
    if (!response.ok) {
      const error = new Error((body && (body.message || body.error)) || `HTTP ${response.status}`);
      error.status = response.status;
      error.body = body;
      throw error;
    }
    return body;
  }

  const fontPath = (suffix = '') => `/fonts/${uid}${suffix}`;
  const glyphPath = (name) => fontPath(`/glyphs/${pathSegment(name)}`);
  const canEdit = () => state.project && state.project.access !== 'view';

  function showDetails() {
    const project = state.project;
    const cable = state.cable && state.cable.readyState === WebSocket.OPEN ? 'live' : 'offline';
    $('project-details').textContent = `cloud · ${ACCESS_LABELS[project.access] || project.access}` +
      ` · revision ${project.revision} · ${cable}`;
    document.body.dataset.cable = cable;
  }

  function glyphItem(glyph) {
    const item = document.createElement('li');
    item.dataset.name = glyph.name;
    item.tabIndex = 0;
    item.setAttribute('role', 'button');
    const character = document.createElement('span');
    character.className = 'character';
    character.textContent = glyph.unicodes.length ? String.fromCodePoint(glyph.unicodes[0]) : '';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = glyph.name;
    const code = document.createElement('span');
    code.className = 'code';
    code.textContent = glyph.unicodes.map((value) => `U+${hex(value)}`).join(' ');
    const width = document.createElement('span');
    width.className = 'width';
    width.textContent = String(glyph.width);
    item.append(character, name, code, width);
    if (state.glyph && state.glyph.name === glyph.name) item.setAttribute('aria-current', 'true');
    return item;
  }

  // Puts the glyph's summary in the list, in place of its old entry or at the end.
  function listGlyph(glyph) {
    const summary = { name: glyph.name, unicodes: glyph.unicodes, width: glyph.width };
    const known = state.glyphs.has(glyph.name);
    state.glyphs.set(glyph.name, summary);
    const item = glyphItem(summary);
    const old = known && [...$('glyphs').children].find((each) => each.dataset.name === glyph.name);
    if (old) old.replaceWith(item);
    else $('glyphs').append(item);
    $('glyph-count').textContent = String(state.glyphs.size);
  }

  function showImages(images) {
    state.imageUrls.forEach((url) => URL.revokeObjectURL(url));
    state.imageUrls = [];
    $('images').hidden = images.length === 0;
    $('image-list').replaceChildren(...images.map((image) => {
      const item = document.createElement('li');
      const picture = document.createElement('img');
      picture.alt = image.filename;
      const caption = document.createElement('span');
      caption.textContent = image.filename;
      item.append(picture, caption);
      fetch(`/rails/active_storage/blobs/${pathSegment(image.signed_id)}/${pathSegment(image.filename)}`)
        .then((response) => {
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          return response.blob();
        })
        .then((blob) => {
          const url = URL.createObjectURL(blob);
          state.imageUrls.push(url);
          picture.src = url;
        })
        .catch((error) => log(`Image ${image.filename} failed: ${error.message}`, true));
      return item;
    }));
  }

  async function loadProject() {
    const project = await call(fontPath());
    state.project = project;
    document.title = project.name;
    $('project-name').textContent = project.name;
    showDetails();
    state.glyphs = new Map();
    $('glyphs').replaceChildren();
    project.glyphs.forEach(listGlyph);
    $('glyph-count').textContent = String(project.glyphs.length);
    showImages(project.images || []);
    if (state.glyph && !state.dirty) await openGlyph(state.glyph.name);
  }

  // ---- The glyph being edited ----

  function drawPreview() {
    const svg = $('glyph-preview');
    const points = state.draft.flat();
    const xs = [0, state.glyph.width, ...points.map((point) => point.x)];
    const ys = [0, ...points.map((point) => point.y)];
    const margin = 50;
    const left = Math.min(...xs) - margin;
    const top = -Math.max(...ys) - margin;
    const width = Math.max(...xs) - Math.min(...xs) + 2 * margin;
    const height = Math.max(...ys) - Math.min(...ys) + 2 * margin;
    svg.setAttribute('viewBox', `${left} ${top} ${width} ${height}`);
    const frame = document.createElementNS(SVG, 'rect');
    frame.setAttribute('class', 'advance');
    frame.setAttribute('x', '0');
    frame.setAttribute('y', String(top));
    frame.setAttribute('width', String(Math.max(0, state.glyph.width)));
    frame.setAttribute('height', String(height));
    const outline = document.createElementNS(SVG, 'path');
    outline.setAttribute('transform', 'scale(1 -1)');
    outline.setAttribute('d', outlinePath(state.draft));
    svg.replaceChildren(frame, outline);
  }

  function coordinateInput(contour, index, axis) {
    const input = document.createElement('input');
    input.type = 'number';
    input.step = 'any';
    input.required = true;
    input.value = String(state.draft[contour][index][axis]);
    input.dataset.contour = String(contour);
    input.dataset.point = String(index);
    input.dataset.axis = axis;
    input.setAttribute('aria-label', `Contour ${contour + 1} point ${index + 1} ${axis}`);
    input.disabled = !canEdit();
    return input;
  }

  function showGlyph(glyph) {
    state.glyph = glyph;
    state.draft = glyph.contours.map((contour) => contour.points.map((point) => ({ ...point })));
    state.dirty = false;
    $('glyph-editor').hidden = false;
    $('glyph-title').textContent = `${glyph.name} · revision ${glyph.revision}`;
    $('glyph-width').value = String(glyph.width);
    $('glyph-unicodes').value = glyph.unicodes.map(hex).join(' ');
    const rows = [];
    state.draft.forEach((contour, c) => contour.forEach((point, p) => {
      const row = document.createElement('tr');
      const cells = [String(c + 1), String(p + 1), coordinateInput(c, p, 'x'),
                     coordinateInput(c, p, 'y'), point.type];
      for (const content of cells) {
        const cell = document.createElement('td');
        cell.append(content);
        row.append(cell);
      }
      rows.push(row);
    }));
    $('glyph-points').tBodies[0].replaceChildren(...rows);
    for (const id of ['glyph-width', 'glyph-unicodes', 'glyph-save', 'glyph-revert']) {
      $(id).disabled = !canEdit();
    }
    for (const item of $('glyphs').children) {
      if (item.dataset.name === glyph.name) item.setAttribute('aria-current', 'true');
      else item.removeAttribute('aria-current');
    }
    drawPreview();
  }

  async function openGlyph(name) {
    const glyph = await call(glyphPath(name));
    listGlyph(glyph);
    showGlyph(glyph);
    return glyph;
  }

  function setStatus(text) {
    $('glyph-status').textContent = text;
  }

  async function saveGlyph() {
    const glyph = state.glyph;
    const width = Number($('glyph-width').value);
    if (!Number.isInteger(width)) throw new Error('The width is a whole number.');
    // The whole glyph goes back, so what this page does not edit (components, anchors, lib…)
    // is kept.
    const { revision, ...model } = glyph;
    const contours = state.draft.map((points, c) => ({ ...glyph.contours[c], points }));
    const body = { ...model, width, unicodes: parseUnicodes($('glyph-unicodes').value), contours };
    state.saving = true;
    try {
      const saved = await call(glyphPath(glyph.name), {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json', 'If-Match': String(glyph.revision) },
        body: JSON.stringify(body),
      });
      showGlyph({ ...glyph, ...body, revision: saved.revision });
      listGlyph(state.glyph);
      setStatus(`Saved (revision ${saved.revision}).`);
      return saved;
    } catch (error) {
      if (error.status === 412) {
        await openGlyph(glyph.name);
        setStatus('Changed in another window meanwhile: here is that version.');
      } else if (error.status === 403) {
        setStatus('This project is view only.');
      } else {
        setStatus(`Not saved: ${error.message}`);
      }
      throw error;
    } finally {
      state.saving = false;
    }
  }

  // ---- The cable: one message per change, by anyone, to any glyph of the project ----

  async function changed(name, revision) {
    const editing = state.glyph && state.glyph.name === name;
    // This page's own save, announced before or after its answer came: a change by another
    // window meanwhile would have made that save stale.
    if (editing && (state.saving || state.glyph.revision === revision)) return;
    if (editing && state.dirty) {
      setStatus('Changed in another window. Revert to see that version.');
      const glyph = await call(glyphPath(name));
      listGlyph(glyph);
      return;
    }
    if (editing) {
      await openGlyph(name);
      setStatus(`Changed in another window (revision ${revision}).`);
    } else {
      listGlyph(await call(glyphPath(name)));
    }
  }

  function onCableMessage(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!message || message.type !== 'glyph' || message.uid !== uid) return;
    changed(message.name, message.revision)
      .catch((error) => log(`Reloading ${message.name} failed: ${error.message}`, true));
  }

  function retryCable() {
    const delay = CABLE_RETRY_MS[Math.min(state.cableFailures, CABLE_RETRY_MS.length - 1)];
    state.cableFailures += 1;
    setTimeout(() => connectCable(true), delay);
  }

  async function connectCable(again = false) {
    const meta = document.querySelector('meta[name="desktop-cable-url"]');
    const address = meta ? meta.content : '';
    if (!address) {
      log('No cable address: changes from other windows will not show.', true);
      return;
    }
    let ticket;
    try {
      ticket = (await call(fontPath('/cable_ticket'), { method: 'POST' })).ticket;
    } catch (error) {
      log(`Cable ticket failed: ${error.message}`, true);
      retryCable();
      return;
    }
    const socket = new WebSocket(`${address}${address.includes('?') ? '&' : '?'}` +
                                 `ticket=${encodeURIComponent(ticket)}`);
    state.cable = socket;
    socket.addEventListener('open', () => {
      state.cableFailures = 0;
      showDetails();
      log('cable open');
      // Whatever changed while the cable was down is read again.
      if (again) loadProject().catch((error) => log(`Reload failed: ${error.message}`, true));
    });
    socket.addEventListener('message', (event) => onCableMessage(event.data));
    socket.addEventListener('close', () => {
      if (state.cable !== socket) return;
      state.cable = null;
      showDetails();
      retryCable();
    });
  }

  // ---- The page's actions ----

  function wireEditor() {
    const pick = (event) => {
      const item = event.target.closest('#glyphs li');
      if (!item) return;
      if (state.dirty && !window.confirm('Discard the changes to this glyph?')) return;
      run(`open glyph ${item.dataset.name}`, async () => {
        await openGlyph(item.dataset.name);
        setStatus('');
        return item.dataset.name;
      });
    };
    $('glyphs').addEventListener('click', pick);
    $('glyphs').addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') pick(event);
    });
    $('glyph-points').addEventListener('input', (event) => {
      const input = event.target;
      const value = Number(input.value);
      if (input.value === '' || !Number.isFinite(value)) return;
      state.draft[input.dataset.contour][input.dataset.point][input.dataset.axis] = value;
      state.dirty = true;
      drawPreview();
    });
    for (const id of ['glyph-width', 'glyph-unicodes']) {
      $(id).addEventListener('input', () => {
        state.dirty = true;
      });
    }
    $('glyph-form').addEventListener('submit', (event) => {
      event.preventDefault();
      run(`save glyph ${state.glyph.name}`, saveGlyph);
    });
    $('glyph-revert').addEventListener('click', () => {
      run(`revert glyph ${state.glyph.name}`, async () => {
        await openGlyph(state.glyph.name);
        setStatus('');
        return state.glyph.revision;
      });
    });
  }

  return {
    // A cloud project cannot be duplicated to the disk; everything else is as for a local one.
    get menuItems() {
      return ['New Window', 'Export Font…', 'Close Project', ...LAUNCHER_ACTIONS];
    },

    async start() {
      for (const element of document.querySelectorAll('[data-local]')) element.hidden = true;
      wireEditor();
      await loadProject();
      connectCable();
    },

    exportFont: () => run('save_cloud_export', async () => {
      const format = $('export-format').value;
      const prepared = await call('/desktop/client/font_ticket', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ uid, format }),
      });
      return invoke('save_cloud_export', { ticket: prepared.ticket, format, name: prepared.name });
    }),
  };
}

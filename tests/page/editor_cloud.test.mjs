// The editor page in its two places: a cloud project at /edit/<uid> with a fake cloud behind
// it, and a local project at "/" as kavlo-local serves it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { FakeCloud, startEditorHarness } from './editor_harness.mjs';

let harness;
before(async () => {
  harness = await startEditorHarness();
});
after(async () => {
  await harness?.close();
});

const LAUNCHER_ACTIONS = ['New UFO…', 'Import Font…', 'Open Recent…', 'Open Project…',
                          'Open Cloud Project…'];

async function openGlyph(editor, name) {
  await editor.page.click(`#glyphs li[data-name="${name}"]`);
  await editor.page.waitForFunction((n) => document.getElementById('glyph-title').textContent
    .startsWith(`${n} ·`), name);
}

async function cableOpen(editor, fake, connections = 1) {
  await editor.page.waitForFunction(() => document.body.dataset.cable === 'live');
  assert.equal(fake.cableConnections, connections);
}

test('a cloud project loads with its glyphs, images, cable and menu', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    assert.equal(await page.textContent('#project-name'), 'Grotesk');
    assert.equal(await page.title(), 'Grotesk');
    assert.deepEqual(await editor.glyphRows(),
                     [['A', 'U+0041', '600'], ['B', 'U+0042', '620'], ['space', 'U+0020', '250']]);
    assert.equal(await page.textContent('#glyph-count'), '3');

    // The image came through the blob path with its signed id as written, and shows.
    await page.waitForFunction(() => document.querySelector('#image-list img').naturalWidth === 1);
    assert.match(await page.getAttribute('#image-list img', 'src'), /^blob:/);
    const blobs = fake.requests.filter((r) => r.path.startsWith('/rails/active_storage/blobs/'));
    assert.deepEqual(blobs.map((r) => r.path),
                     ['/rails/active_storage/blobs/eyJfcmFpbHMiOnt9fQ==--abc/sketch%20one.png']);

    // The cable is opened with a ticket of its own.
    await cableOpen(editor, fake);
    assert.equal(fake.tickets.size, 0);
    assert.match(await page.textContent('#project-details'), /^cloud · Owner · revision 7 · live$/);

    // Commands a cloud project does not have are not offered.
    assert.deepEqual(await editor.calls('update_menu'), [{
      enabled: ['New Window', 'Export Font…', 'Close Project', ...LAUNCHER_ACTIONS], checked: [],
    }]);
    for (const id of ['save-draft', 'duplicate', 'open-original', 'choose-family']) {
      assert.equal(await page.isVisible(`#${id}`), false, id);
    }
    assert.equal(await page.isVisible('#export'), true);
  });
});

test('outlines are drawn the way their points are typed', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake }, async ({ page }) => {
    const p = (x, y, type = 'offcurve') => ({ x, y, type });
    const cases = [
      // A cubic closing curve, its start rotated to the first on-curve point.
      [[[p(0, 100), p(0, 0, 'curve'), p(100, 0, 'line'), p(100, 100, 'line'), p(50, 150)]],
       'M0 0 L100 0 L100 100 C50 150 0 100 0 0 Z'],
      // Two quadratic handles imply an on-curve point halfway between them.
      [[[p(0, 0, 'qcurve'), p(100, 0), p(100, 100), p(0, 100, 'qcurve')]],
       'M0 0 Q100 0 100 50 Q100 100 0 100 Z'],
      // An open contour.
      [[[p(0, 0, 'move'), p(10, 10, 'line'), p(20, 0, 'line')]], 'M0 0 L10 10 L20 0'],
      // Handles alone draw nothing; two contours make one path.
      [[[p(1, 1), p(2, 2)], [p(0, 0, 'line'), p(5, 5, 'line')]], 'M0 0 L5 5 Z'],
      [[], ''],
    ];
    for (const [contours, expected] of cases) {
      assert.equal(await page.evaluate((c) => outlinePath(c), contours), expected);
    }
  });
});

test('a glyph is edited by numbers and saved against its revision', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    await openGlyph(editor, 'A');
    assert.equal(await page.inputValue('#glyph-width'), '600');
    assert.equal(await page.inputValue('#glyph-unicodes'), '0041');
    assert.equal(await page.getAttribute('#glyph-preview path', 'd'),
                 'M0 0 L500 0 L500 500 L0 500 Z');

    await page.fill('#glyph-width', '640');
    await page.fill('#glyph-unicodes', '0041 U+0061');
    await page.fill('input[aria-label="Contour 1 point 2 x"]', '520');
    // The outline follows the numbers before anything is saved.
    assert.equal(await page.getAttribute('#glyph-preview path', 'd'),
                 'M0 0 L520 0 L500 500 L0 500 Z');
    await page.click('#glyph-save');
    await page.waitForFunction(() => document.getElementById('glyph-status').textContent ===
                               'Saved (revision 4).');

    const put = fake.requests.find((r) => r.method === 'PUT');
    assert.equal(put.path, '/fonts/p-1/glyphs/A');
    assert.equal(put.headers['if-match'], '3');
    assert.equal(put.headers['content-type'], 'application/json');
    const sent = JSON.parse(put.body);
    assert.deepEqual(sent.contours, [{ identifier: null, points: [
      { x: 0, y: 0, type: 'line' }, { x: 520, y: 0, type: 'line' },
      { x: 500, y: 500, type: 'line' }, { x: 0, y: 500, type: 'line' }] }]);
    assert.equal(sent.width, 640);
    assert.deepEqual(sent.unicodes, [0x41, 0x61]);
    // What the page does not edit goes back as it came.
    assert.deepEqual(sent.anchors, [{ name: 'top', x: 250, y: 700, color: null, identifier: null }]);
    assert.deepEqual(sent.lib, { 'org.example.kept': [1, 'two'] });
    assert.deepEqual((await editor.glyphRows())[0], ['A', 'U+0041 U+0061', '640']);
    // Its own change, announced on the cable, reloads nothing.
    assert.equal(fake.requests.filter((r) => r.method === 'GET' && r.path === '/fonts/p-1/glyphs/A')
      .length, 1);

    // A second save goes with the new revision.
    await page.fill('#glyph-width', '650');
    await page.click('#glyph-save');
    await page.waitForFunction(() => document.getElementById('glyph-status').textContent ===
                               'Saved (revision 5).');
    assert.equal(fake.requests.filter((r) => r.method === 'PUT')[1].headers['if-match'], '4');

    // Text that is not a code point is refused before anything is sent.
    await page.fill('#glyph-unicodes', '0041 xyz');
    await page.click('#glyph-save');
    await page.waitForFunction(() => document.getElementById('log').textContent
      .includes('Not a code point: xyz'));
    assert.equal(fake.requests.filter((r) => r.method === 'PUT').length, 2);
  });
});

test('a save that another window overtook reloads that version', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    await openGlyph(editor, 'B');
    // Saved elsewhere, the cable message not yet arrived.
    fake.change('B', { width: 700 }, { announce: false });
    await page.fill('#glyph-width', '999');
    await page.click('#glyph-save');
    await page.waitForFunction(() => document.getElementById('glyph-status').textContent
      .startsWith('Changed in another window meanwhile'));
    assert.equal(await page.inputValue('#glyph-width'), '700');
    assert.equal(fake.glyphs.get('B').width, 700);

    await page.fill('#glyph-width', '710');
    await page.click('#glyph-save');
    await page.waitForFunction(() => document.getElementById('glyph-status').textContent ===
                               'Saved (revision 3).');
    assert.equal(fake.glyphs.get('B').width, 710);
  });
});

// The page reads a glyph again only when the cable names it (or the cable has been down), so a
// change that shows here came through the cable, as soon as the page could act on it.
test('changes made in another window show through the cable', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    await openGlyph(editor, 'A');
    await cableOpen(editor, fake);

    // The glyph on screen.
    fake.change('A', { width: 555, contours: [{ points: [{ x: 10, y: 20, type: 'line' },
                                                          { x: 30, y: 40, type: 'line' },
                                                          { x: 50, y: 0, type: 'line' }] }] });
    await page.waitForFunction(() => document.getElementById('glyph-width').value === '555');
    assert.equal(await page.getAttribute('#glyph-preview path', 'd'), 'M10 20 L30 40 L50 0 Z');
    assert.equal(await page.textContent('#glyph-title'), 'A · revision 4');

    // Another glyph of the list, and a glyph that is new.
    fake.change('B', { unicodes: [0x42, 0x62] });
    fake.change('C', { unicodes: [0x43], width: 580 });
    await page.waitForFunction(() => document.querySelectorAll('#glyphs li').length === 4);
    await page.waitForFunction(() => document.querySelector('#glyphs li[data-name="B"] .code')
      .textContent === 'U+0042 U+0062');
    assert.deepEqual((await editor.glyphRows())[3], ['C', 'U+0043', '580']);
    assert.equal(await page.textContent('#glyph-count'), '4');

    // Unsaved edits on screen are kept; the user is told and may revert.
    await page.fill('#glyph-width', '123');
    fake.change('A', { width: 777 });
    await page.waitForFunction(() => document.getElementById('glyph-status').textContent ===
                               'Changed in another window. Revert to see that version.');
    assert.equal(await page.inputValue('#glyph-width'), '123');
    await page.click('#glyph-revert');
    await page.waitForFunction(() => document.getElementById('glyph-width').value === '777');

    // Messages about other projects, or that are not JSON, change nothing.
    fake.announce({ type: 'glyph', uid: 'other', name: 'A', revision: 99 });
    fake.announce('not json');
    fake.change('A', { width: 778 });
    await page.waitForFunction(() => document.getElementById('glyph-width').value === '778');
    assert.equal(fake.requests.filter((r) => r.path === '/fonts/p-1/glyphs/A').length, 5);
  });
});

test('a dropped cable is opened again with a new ticket and the project read again', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    await cableOpen(editor, fake);
    fake.dropCable();
    // A change while the cable is down is found by reading the project again.
    fake.change('B', { width: 640 }, { announce: false });
    await page.waitForFunction(() => document.querySelector('#glyphs li[data-name="B"] .width')
      .textContent === '640');
    await cableOpen(editor, fake, 2);
    assert.equal(fake.requests.filter((r) => r.path === '/fonts/p-1/cable_ticket').length, 2);
    fake.change('A', { width: 601 });
    await page.waitForFunction(() => document.querySelector('#glyphs li[data-name="A"] .width')
      .textContent === '601');
  });
});

test('export, close and the menu events go to the shell', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake, answers: { save_cloud_export: { value: true } } }, async (editor) => {
    const { page } = editor;
    await page.selectOption('#export-format', 'woff2');
    await editor.dispatch('desktop-menu', 'Export Font…');
    assert.deepEqual(await editor.waitForCall('save_cloud_export'),
                     { ticket: 'font-woff2', format: 'woff2', name: 'Grotesk-Regular.woff2' });
    const ticket = fake.requests.find((r) => r.path === '/desktop/client/font_ticket');
    assert.deepEqual(JSON.parse(ticket.body), { uid: 'p-1', format: 'woff2' });
    await page.waitForFunction(() => document.getElementById('log').textContent
      .includes('save_cloud_export → true'));

    await page.click('#export');
    await editor.waitForCall('save_cloud_export', 2);

    await editor.dispatch('desktop-menu', 'New Window');
    assert.deepEqual(await editor.waitForCall('new_project_window'), {});
    await editor.dispatch('desktop-menu', 'Duplicate Project…');
    await editor.dispatch('desktop-menu', 'Close Project');
    assert.deepEqual(await editor.waitForCall('close_project', 1), {});
    await editor.dispatch('desktop-menu', 'Open Project…');
    assert.deepEqual(await editor.waitForCall('close_project', 2), { next: 'Open Project…' });
    await editor.dispatch('project-close', 'close-window');
    assert.deepEqual(await editor.waitForCall('close_project', 3), { next: 'close-window' });
    assert.deepEqual(await editor.calls('duplicate_project'), []);
  });
});

test('a view-only project shows its glyphs without letting them be changed', async () => {
  const fake = new FakeCloud();
  fake.access = 'view';
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    assert.match(await page.textContent('#project-details'), /^cloud · View only/);
    await openGlyph(editor, 'A');
    for (const selector of ['#glyph-width', '#glyph-unicodes', '#glyph-save',
                            'input[aria-label="Contour 1 point 1 x"]']) {
      assert.equal(await page.isDisabled(selector), true, selector);
    }
  });
});

test('the same page still serves a local project from kavlo-local', async () => {
  await harness.withPage({}, async (editor) => {
    const { page } = editor;
    assert.equal(await page.textContent('#project-name'), 'Sans');
    assert.deepEqual(await page.$$eval('#glyphs li', (items) => items.map((i) => i.dataset.name)),
                     ['A', 'B']);
    assert.equal(await page.isVisible('#glyph-editor'), false);
    assert.equal(await page.isVisible('#images'), false);
    for (const id of ['save-draft', 'duplicate', 'open-original', 'choose-family']) {
      assert.equal(await page.isVisible(`#${id}`), true, id);
    }
    assert.deepEqual((await editor.calls('update_menu'))[0].enabled,
                     ['New Window', 'Duplicate Project…', 'Export Font…', 'Close Project',
                      ...LAUNCHER_ACTIONS]);
    assert.deepEqual(harness.local.requests.map((r) => r.path).slice(0, 2),
                     ['/api/project', '/api/glyphs?source=Sans']);
    await editor.dispatch('project-close', 'close-window');
    assert.deepEqual(await editor.waitForCall('close_project'), { next: 'close-window' });
  });
});

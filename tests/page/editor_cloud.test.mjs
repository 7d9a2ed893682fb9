// The editor page on a cloud project, at /edit/<uid> with a cloud behind it: the project loads,
// the cable brings other windows' saves, the menu offers what a cloud project has, and a view-only
// project keeps the user's edits in the page and says why they are not saved.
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

const live = (page) => page.waitForFunction(() => document.body.dataset.live === 'true');

test('a cloud project loads with its glyphs, its cable and its menu', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake, answers: { save_cloud_export: { value: true } } }, async (editor) => {
    const { page } = editor;
    assert.equal(await page.textContent('#project-name'), 'Grotesk');
    assert.equal(await page.title(), 'Grotesk');
    assert.deepEqual(await editor.cells(), ['A', 'B', 'space']);
    await live(page);
    assert.equal(fake.cableConnections, 1);
    assert.equal(fake.tickets.size, 0);
    // A cloud project cannot be duplicated to the disk.
    const menu = await editor.lastMenu();
    assert.ok(!menu.enabled.includes('Duplicate Project…'));
    assert.ok(['New Window', 'Export Font…', 'Close Project', 'Add Glyphs…'].every((l) => menu.enabled.includes(l)));
    assert.equal(await page.isVisible('#save-draft'), false);
    // The project's image came through the blob path with its signed id as written.
    await page.waitForFunction(() => document.querySelector('#image-list img')?.naturalWidth === 1);
    assert.deepEqual(fake.requests.filter((r) => r.path.startsWith('/rails/')).map((r) => r.path),
                     ['/rails/active_storage/blobs/eyJfcmFpbHMiOnt9fQ==--abc/sketch%20one.png']);

    await editor.dispatch('desktop-menu', 'Export Font…');
    await page.selectOption('#ask select', 'ttf');
    await page.click('#ask button[value="ok"]');
    assert.deepEqual(await editor.waitForCall('save_cloud_export'),
                     { ticket: 'font-ttf', format: 'ttf', name: 'Grotesk-Regular.ttf' });
  });
});

test('two windows: a save in one shows in the other through the cable', async () => {
  const fake = new FakeCloud();
  await harness.withPages({ fake, count: 2 }, async ([first, second]) => {
    await live(first.page);
    await live(second.page);
    await second.openGlyph('A');
    await first.openGlyph('A');
    await first.page.fill('#properties [name="width"]', '660');
    await first.page.press('#properties [name="width"]', 'Enter');
    await first.waitSaved();
    const put = fake.requests.find((r) => r.method === 'PUT');
    assert.equal(put.headers['if-match'], '"3"');
    assert.equal(fake.glyphs.get('A').width, 660);
    await second.page.waitForFunction(() => document.querySelector('#properties [name="width"]').value === '660');

    // While the second has an edit of its own not yet saved, a change elsewhere does not take it.
    await second.page.fill('#properties [name="width"]', '700');
    await second.page.press('#properties [name="width"]', 'Enter');
    fake.change('A', { width: 680 });
    await second.page.waitForFunction(() => /saved elsewhere|changed elsewhere/
      .test(document.querySelector('#save-status .text').textContent));
    assert.equal(await second.page.inputValue('#properties [name="width"]'), '700');
  });
});

test('a dropped cable is opened again with a new ticket and what was missed is read', async () => {
  const fake = new FakeCloud();
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    await live(page);
    await editor.openGlyph('B');
    fake.dropCable();
    fake.change('B', { width: 999 }, { announce: false });
    await page.waitForFunction(() => document.querySelector('#properties [name="width"]').value === '999');
    assert.equal(fake.cableConnections, 2);
  });
});

test('a view-only project cannot be edited and says so', async () => {
  const fake = new FakeCloud();
  fake.access = 'view';
  await harness.withPage({ fake }, async (editor) => {
    const { page } = editor;
    assert.match(await editor.saveStatus(), /^Read only: /);
    await editor.openGlyph('A');
    assert.equal(await page.isDisabled('#properties [name="width"]'), true);
    assert.ok(!(await editor.lastMenu()).enabled.includes('Add Glyphs…'));
  });
});

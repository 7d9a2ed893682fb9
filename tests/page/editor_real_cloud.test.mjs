// The editor page on a project of the development cloud service, in two windows: an edit saved
// in one shows in the other through the service's cable, and an export ticket fetches a font.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startEditorHarness } from './editor_harness.mjs';
import { RealCloud, REAL_CLOUD_MISSING } from './real_cloud.mjs';

let harness;
let cloud;
before(async () => {
  if (REAL_CLOUD_MISSING) return;
  harness = await startEditorHarness();
  cloud = await RealCloud.start('Specimen Sans');
});
after(async () => {
  await cloud?.stop();
  await harness?.close();
});

test('two windows on a project of the development service', { skip: REAL_CLOUD_MISSING }, async () => {
  await harness.withPages({ fake: cloud, count: 2, answers: { save_cloud_export: { value: true } } },
    async ([first, second]) => {
      for (const { page } of [first, second]) {
        assert.equal(await page.textContent('#project-name'), 'Specimen Sans');
        await page.waitForFunction(() => document.body.dataset.live === 'true');
      }
      await second.openGlyph('A');
      const width = Number(await second.page.inputValue('#properties [name="width"]'));

      // Edited and saved in the first window…
      await first.openGlyph('A');
      await first.page.fill('#properties [name="width"]', String(width + 10));
      await first.page.press('#properties [name="width"]', 'Enter');
      await first.waitSaved();
      const stored = await (await cloud.call('GET', `/fonts/${cloud.uid}/glyphs/A`)).json();
      assert.equal(stored.width, width + 10);
      // …it shows in the second.
      await second.page.waitForFunction((w) => document.querySelector('#properties [name="width"]').value === w,
                                        String(width + 10));

      // The export ticket the page hands the shell fetches the font, as the shell would.
      await first.dispatch('desktop-menu', 'Export Font…');
      await first.page.selectOption('#ask select', 'otf');
      await first.page.click('#ask button[value="ok"]');
      const exported = await first.waitForCall('save_cloud_export');
      assert.equal(exported.format, 'otf');
      assert.match(exported.name, /\.otf$/);
      const font = await cloud.call('GET', `/desktop/client/export?${new URLSearchParams({
        uid: cloud.uid, ticket: exported.ticket })}`);
      assert.equal(font.status, 200);
      assert.equal(Buffer.from(await font.arrayBuffer()).subarray(0, 4).toString('latin1'), 'OTTO');

      await second.dispatch('project-close', 'close-window');
      assert.deepEqual(await second.waitForCall('close_project'), { next: 'close-window' });
    });
});

test('Font Settings and Kerning save to the development service; its glyphs are not renamed', { skip: REAL_CLOUD_MISSING }, async () => {
  await harness.withPage({ fake: cloud }, async (editor) => {
    const { page } = editor;
    await editor.dispatch('desktop-menu', 'Font Settings');
    await page.fill('#font-settings [name="capHeight"]', '712');
    await page.press('#font-settings [name="capHeight"]', 'Enter');
    await editor.dispatch('desktop-menu', 'Kerning');
    await page.fill('#kerning [name="first"]', 'A');
    await page.fill('#kerning [name="second"]', 'A');
    await page.fill('#kerning [name="value"]', '-12');
    await page.click('#kerning .add-pair button');
    await page.waitForSelector('#kerning tr[data-first="A"][data-second="A"]');
    await editor.waitSaved();
    const info = await (await cloud.call('GET', `/fonts/${cloud.uid}/info`)).json();
    assert.equal(info.info.capHeight, 712);
    const kerning = await (await cloud.call('GET', `/fonts/${cloud.uid}/kerning`)).json();
    assert.equal(kerning.kerning.A.A, -12);

    // A cloud project has one layer, and no call that renames a glyph.
    await editor.dispatch('desktop-menu', 'Layers');
    assert.deepEqual(await page.$$eval('#layers .layer-list button', (b) => b.map((e) => e.textContent)), ['public.default']);
    assert.ok(await page.isHidden('#layers .add-layer'));
    await editor.openGlyph('A');
    assert.ok(await page.isDisabled('#properties [name="name"]'));
  });
});

test('an edit made while the service is away is saved when it is back', { skip: REAL_CLOUD_MISSING }, async () => {
  await harness.withPage({ fake: cloud }, async (editor) => {
    const { page } = editor;
    await page.waitForFunction(() => document.body.dataset.live === 'true');
    await editor.openGlyph('H');
    const width = Number(await page.inputValue('#properties [name="width"]')) + 20;

    await cloud.halt();
    await page.waitForFunction(() => document.body.dataset.live === 'false');
    await page.fill('#properties [name="width"]', String(width));
    await page.press('#properties [name="width"]', 'Enter');
    await page.waitForFunction(() => document.getElementById('save-status').dataset.state === 'failed');
    assert.match(await editor.saveStatus(),
                 /^Not saved: The cloud service cannot be reached\. \(“H”, trying again in \d+ s\)$/);
    assert.equal(await page.inputValue('#properties [name="width"]'), String(width));

    await cloud.resume();
    // The queue's next try comes after its wait, which has grown while the service was away.
    await page.waitForFunction(() => document.querySelector('#save-status .text').textContent === 'Saved',
                               null, { timeout: 60000 });
    const stored = await (await cloud.call('GET', `/fonts/${cloud.uid}/glyphs/H`)).json();
    assert.equal(stored.width, width);
    assert.equal(await page.inputValue('#properties [name="width"]'), String(width));
    await page.waitForFunction(() => document.body.dataset.live === 'true', null, { timeout: 60000 });
  });
});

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
        await page.waitForFunction(() => document.body.dataset.cable === 'live');
        // The project's image came through the image call and decoded.
        await page.waitForFunction(() => document.querySelector('#image-list img')?.naturalWidth > 0);
      }
      await second.page.click('#glyphs li[data-name="A"]');
      await second.page.waitForFunction(() => document.getElementById('glyph-width').value === '650');

      // Edited and saved in the first window…
      await first.page.click('#glyphs li[data-name="A"]');
      await first.page.waitForFunction(() => document.getElementById('glyph-width').value === '650');
      await first.page.fill('#glyph-width', '660');
      await first.page.fill('input[aria-label="Contour 1 point 1 x"]', '25');
      await first.page.click('#glyph-save');
      await first.page.waitForFunction(() => document.getElementById('glyph-status').textContent
        .startsWith('Saved (revision'));
      // …it shows in the second, the glyph on screen and its list entry.
      await second.page.waitForFunction(() => document.getElementById('glyph-width').value === '660');
      assert.equal(await second.page.inputValue('input[aria-label="Contour 1 point 1 x"]'), '25');
      assert.equal(await second.page.textContent('#glyphs li[data-name="A"] .width'), '660');

      // The export ticket the page hands the shell fetches the font, as the shell would.
      await first.page.selectOption('#export-format', 'otf');
      await first.dispatch('desktop-menu', 'Export Font…');
      const exported = await first.waitForCall('save_cloud_export');
      assert.equal(exported.format, 'otf');
      assert.match(exported.name, /\.otf$/);
      const font = await cloud.call('GET', `/desktop/client/export?${new URLSearchParams({
        uid: cloud.uid, ticket: exported.ticket })}`);
      assert.equal(font.status, 200);
      assert.equal(font.headers.get('content-type'), 'application/octet-stream');
      assert.equal(Buffer.from(await font.arrayBuffer()).subarray(0, 4).toString('latin1'), 'OTTO');

      await second.dispatch('project-close', 'close-window');
      assert.deepEqual(await second.waitForCall('close_project'), { next: 'close-window' });
    });
});

// The editor page on a local project: the overview, drawing with the Pen, moving a point, undo
// and redo, saving through the font API with the glyph's revision, and what happens when someone
// else saved first.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startEditorHarness } from './editor_harness.mjs';

let harness;
before(async () => {
  harness = await startEditorHarness();
});
after(async () => {
  await harness?.close();
});

// Waits, within a bound, for what the page has sent to the fake to come true.
async function until(condition) {
  for (let i = 0; i < 1000 && !condition(); i += 1) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.ok(condition());
}

const xy = (contour) => contour.points.map(({ x, y, type }) => [x, y, type]);

test('the overview lists, searches and opens glyphs', async () => {
  await harness.withPage({}, async (editor) => {
    const { page } = editor;
    assert.equal(await page.textContent('#project-name'), 'Sans');
    assert.deepEqual(await editor.cells(), ['A', 'B', 'space', 'Aacute']);
    for (const [query, names] of [['B', ['B']], ['U+00C1', ['Aacute']], [' ', ['space']], ['a', ['A', 'space', 'Aacute']]]) {
      await page.fill('#search', query);
      assert.deepEqual(await editor.cells(), names, query);
    }
    await page.fill('#search', '');
    // Keys move through the cells and Enter opens one.
    await page.click('#overview .cell[data-name="A"]');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('glyph-title').textContent === 'B');
    assert.equal(await page.inputValue('#properties [name="width"]'), '620');
    assert.equal(await page.inputValue('#properties [name="left"]'), '60');
    assert.equal(await page.inputValue('#properties [name="right"]'), '160');
    const menu = await editor.lastMenu();
    assert.ok(menu.enabled.includes('Pen') && menu.enabled.includes('Export Font…'));
    assert.ok(!menu.enabled.includes('Undo') && !menu.enabled.includes('Knife') && !menu.enabled.includes('Notes'));
    assert.ok(['Layers', 'Kerning', 'Font Settings'].every((panel) => menu.enabled.includes(panel)));
    assert.deepEqual(menu.checked.sort(), ['Move', 'Properties', 'Show Metrics']);
  });
});

test('draw with the Pen, drag a point, undo, redo: the saved glyph is what was drawn', async () => {
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await editor.openGlyph('space');
    await editor.tool('Pen');
    assert.ok((await editor.lastMenu()).checked.includes('Pen'));
    await editor.click(0, 0);
    await editor.click(200, 0);
    // A drag makes a smooth curve point with handles on both sides.
    await editor.drag([200, 300], [260, 300]);
    await editor.click(0, 0);  // back on the first point: the contour closes
    await editor.tool('Move');
    await editor.drag([200, 0], [220, -10]);
    await editor.waitSaved();
    // The closing segment leaves the curve point along its handle, so it is a curve too; the
    // dragged point took the handle lying on it along.
    const drawn = [[0, 0, 'curve'], [220, -10, 'line'], [220, -10, 'offcurve'], [140, 300, 'offcurve'],
                   [200, 300, 'curve'], [260, 300, 'offcurve'], [0, 0, 'offcurve']];
    assert.deepEqual(font.read('space').contours.map(xy), [drawn]);
    assert.equal(font.read('space').contours[0].points[4].smooth, true);
    // Every save named the revision it started from.
    const puts = font.requests.filter((r) => r.method === 'PUT');
    assert.ok(puts.length >= 1 && puts.every((r) => /^"r\d+"$/.test(r.ifMatch)));

    assert.ok((await editor.lastMenu()).enabled.includes('Undo'));
    await page.keyboard.press('Control+z');
    await editor.waitSaved();
    assert.deepEqual(xy(font.read('space').contours[0])[1], [200, 0, 'line']);
    // The native menu's Redo arrives as a page event.
    await editor.dispatch('desktop-menu', 'Redo');
    await editor.waitSaved();
    assert.deepEqual(font.read('space').contours.map(xy), [drawn]);
    // Undo all the way back to the empty glyph; the menu then has nothing to undo.
    for (let i = 0; i < 5; i += 1) await editor.dispatch('desktop-menu', 'Undo');
    await editor.waitSaved();
    assert.deepEqual(font.read('space').contours, []);
    assert.ok(!(await editor.lastMenu()).enabled.includes('Undo'));
  });
});

// B is saved elsewhere (width 700), not yet noticed by the page, and then edited in the page
// (width 640): the page's save is refused with 412.
async function editConflicting({ page, font }) {
  await page.waitForSelector('#overview .cell[data-name="B"]');
  await page.dblclick('#overview .cell[data-name="B"]');
  font.changeOnDisk('B', { width: 700 }, { notice: false });
  await page.fill('#properties [name="width"]', '640');
  await page.press('#properties [name="width"]', 'Enter');
  await page.waitForFunction(() => document.getElementById('save-status').dataset.state === 'conflict');
}

test('a save refused with 412 keeps the user version until the user chooses', async () => {
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await editConflicting(editor);
    assert.match(await editor.saveStatus(), /“B” was saved elsewhere meanwhile: this window keeps your version/);
    assert.equal(font.read('B').width, 700);
    assert.equal(await page.inputValue('#properties [name="width"]'), '640');
    // The close waits for the save, which cannot happen: the project stays open and says why.
    await editor.dispatch('project-close', 'close-window');
    await page.waitForFunction(() => !document.getElementById('message').hidden);
    assert.match(await page.textContent('#message'), /“B” is not saved.*The project stays open/);
    assert.deepEqual(await editor.calls('close_project'), []);

    await page.click('#save-status [name="keep-mine"]');
    await editor.waitSaved();
    assert.equal(font.read('B').width, 640);
    await editor.dispatch('project-close', 'close-window');
    assert.deepEqual(await editor.waitForCall('close_project'), { next: 'close-window' });
  });
  // Taking theirs replaces the user's version, as a step that can be undone.
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await editConflicting(editor);
    await page.click('#save-status [name="take-theirs"]');
    await editor.waitSaved();
    assert.equal(await page.inputValue('#properties [name="width"]'), '700');
    assert.equal(font.read('B').width, 700);
    await page.click('#glyph-canvas');
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => document.querySelector('#properties [name="width"]').value === '640');
    await editor.waitSaved();
    assert.equal(font.read('B').width, 640);
  });
});

test('closing waits until the last save is acknowledged', async () => {
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await editor.openGlyph('A');
    const release = font.hold();
    await page.fill('#properties [name="left"]', '70');
    await page.press('#properties [name="left"]', 'Enter');
    await page.waitForFunction(() => document.querySelector('#save-status .text').textContent === 'Saving…');
    await editor.dispatch('project-close', 'close-window');
    await page.waitForTimeout(100);
    assert.deepEqual(await editor.calls('close_project'), []);
    release();
    assert.deepEqual(await editor.waitForCall('close_project'), { next: 'close-window' });
    assert.deepEqual(font.read('A').contours[0].points[0], { x: 70, y: 0, type: 'line', smooth: false });
    assert.equal(font.read('A').width, 620);
  });
});

test('changes made elsewhere show, unless the glyph has unsaved edits', async () => {
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await page.waitForFunction(() => document.body.dataset.live === 'true');
    // A glyph added on disk appears in the overview.
    font.changeOnDisk('C', { unicodes: [0x43], width: 300 });
    await page.waitForSelector('#overview .cell[data-name="C"]');
    await editor.openGlyph('A');
    font.changeOnDisk('A', { width: 900 });
    await page.waitForFunction(() => document.querySelector('#properties [name="width"]').value === '900');
    // With an edit not yet saved, the page keeps it and says that the glyph changed elsewhere.
    const release = font.hold();
    await page.fill('#properties [name="width"]', '610');
    await page.press('#properties [name="width"]', 'Enter');
    font.changeOnDisk('A', { width: 950 });
    await page.waitForFunction(() => /changed elsewhere/.test(document.querySelector('#save-status .text').textContent));
    assert.equal(await page.inputValue('#properties [name="width"]'), '610');
    release();
  });
});

test('menu items reach the shell and the page', async () => {
  await harness.withPage({ answers: { save_export: { value: null } } }, async (editor) => {
    const { page } = editor;
    await editor.dispatch('desktop-menu', 'New Window');
    assert.deepEqual(await editor.waitForCall('new_project_window'), {});
    // Open Project… asks in a new window, so cancelling the picker loses nothing here.
    await editor.dispatch('desktop-menu', 'Open Project…');
    assert.deepEqual(await editor.waitForCall('new_project_window', 2), { action: 'Open Project…' });
    assert.deepEqual(await editor.calls('close_project'), []);
    await editor.dispatch('desktop-menu', 'Duplicate Project…');
    assert.match((await editor.waitForCall('duplicate_project')).revision, /^p\d+$/);
    await editor.dispatch('desktop-menu', 'Export Font…');
    await page.selectOption('#ask select', 'woff2');
    await page.click('#ask button[value="ok"]');
    assert.deepEqual(await editor.waitForCall('save_export'),
                     { token: 'export-woff2', format: 'woff2', name: 'Sans-Regular.woff2' });

    await editor.dispatch('desktop-menu', 'Add Glyphs…');
    await page.fill('#ask textarea', 'Ж\nf_f_i\nA');
    await page.click('#ask button[value="ok"]');
    // The dialog's close arrives as a task of its own: the glyphs are added after the click.
    await page.waitForFunction(() => document.getElementById('glyph-count').textContent === '6');
    await editor.waitSaved();
    assert.deepEqual(editor.font.read('uni0416').unicodes, [0x416]);
    assert.deepEqual(editor.font.read('f_f_i').unicodes, []);
    assert.deepEqual(editor.font.requests.filter((r) => r.method === 'PUT').map((r) => [r.name, r.ifMatch]),
                     [['uni0416', '"0"'], ['f_f_i', '"0"']]);

    // A component, Select All and Delete, then Decompose, all from the menu.
    await editor.openGlyph('f_f_i');
    await editor.dispatch('desktop-menu', 'Add Component…');
    await page.fill('#ask input', 'B');
    await page.click('#ask button[value="ok"]');
    // Each dialog's answer arrives as a task of its own, after the click: the next step waits
    // for the one before to show.
    await page.waitForFunction(() => document.querySelector('#properties [name="left"]').value === '60');
    await editor.dispatch('desktop-menu', 'Add Anchor at Origin…');
    await page.click('#ask button[value="ok"]');
    await until(() => editor.font.read('f_f_i').anchors.length === 1);
    await editor.dispatch('desktop-menu', 'Decompose Component');
    await editor.waitSaved();
    const decomposed = editor.font.read('f_f_i');
    assert.deepEqual([decomposed.components, decomposed.anchors.map((a) => [a.name, a.x, a.y])], [[], [['top', 0, 0]]]);
    assert.deepEqual(decomposed.contours.map(xy), editor.font.read('B').contours.map(xy));
    await editor.dispatch('desktop-menu', 'Select All');
    await editor.dispatch('desktop-menu', 'Delete Selection');
    await editor.waitSaved();
    assert.deepEqual([editor.font.read('f_f_i').contours, editor.font.read('f_f_i').anchors], [[], []]);
  });
});

test('a family exports its first master or one of its instances', async () => {
  const { FakeFontApi } = await import('./font_api_fake.mjs');
  const font = new FakeFontApi();
  font.project.kind = 'designspace';
  font.project.instances = [{ name: 'Sans Bold', familyName: 'Sans', styleName: 'Bold', location: { Weight: 700 } }];
  await harness.withPage({ font, answers: { save_export: { value: null } } }, async (editor) => {
    const { page } = editor;
    const exportAs = async (format, choice) => {
      await editor.dispatch('desktop-menu', 'Export Font…');
      await page.selectOption('#ask select', format);
      await page.click('#ask button[value="ok"]');
      if (choice === null) return;
      assert.deepEqual(await page.$$eval('#ask select option', (o) => o.map((e) => e.value)),
                       ['Sans (master)', 'Sans Bold']);
      await page.selectOption('#ask select', choice);
      await page.click('#ask button[value="ok"]');
    };
    await exportAs('otf', 'Sans Bold');
    assert.deepEqual(await editor.waitForCall('save_export'), { token: 'export-otf-Sans Bold', format: 'otf', name: 'Sans-Bold.otf' });
    await exportAs('ttf', 'Sans (master)');
    assert.deepEqual(await editor.waitForCall('save_export', 2), { token: 'export-ttf', format: 'ttf', name: 'Sans-Regular.ttf' });
    // The project's files are the family's own: there is no instance to choose.
    await exportAs('zip', null);
    assert.deepEqual(await editor.waitForCall('save_export', 3), { token: 'export-zip', format: 'zip', name: 'Sans-Regular.zip' });
  });
});

test('the text line sets text with the font and opens the glyph clicked', async () => {
  const { FakeFontApi } = await import('./font_api_fake.mjs');
  const font = new FakeFontApi();
  font.kerning = { groups: { 'public.kern2.B': ['B'] }, kerning: { A: { 'public.kern2.B': -50 } } };
  await harness.withPage({ font }, async (editor) => {
    const { page } = editor;
    await editor.openGlyph('space');
    await editor.dispatch('desktop-menu', 'Text');
    await page.waitForFunction(() => document.activeElement.id === 'text-input');
    assert.ok((await editor.lastMenu()).checked.includes('Text'));
    await page.keyboard.type('AB Á/B');
    await page.waitForFunction(() => document.getElementById('text-canvas').dataset.glyphs ===
      'A@0 B@550 space@1170 Aacute@1420 B@2020');
    // The second glyph of the line, at 550 to 1170 units.
    const box = await page.$eval('#text-canvas', (canvas) => {
      const rect = canvas.getBoundingClientRect();
      return { left: rect.left, top: rect.top, height: rect.height };
    });
    const scale = (box.height - 16) / 1000;
    await page.mouse.click(box.left + 8 + 800 * scale, box.top + box.height / 2);
    await page.waitForFunction(() => document.getElementById('glyph-title').textContent === 'B');
  });
});

test('Paste takes GLIF outline text from another editor', async () => {
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await editor.openGlyph('space');
    const glif = `<?xml version="1.0" encoding="UTF-8"?>
<glyph name="bar" format="2"><outline>
  <contour><point x="10" y="0" type="line"/><point x="60" y="0" type="line"/><point x="60" y="700" type="line"/></contour>
  <component base="A" xOffset="300"/>
</outline></glyph>`;
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.getElementById('glyph-canvas').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    }, glif);
    // The paste is an edit at once: the status leaves "Saved" before the event returns.
    await editor.waitSaved();
    const pasted = font.read('space');
    assert.deepEqual(pasted.contours.map(xy), [[[10, 0, 'line'], [60, 0, 'line'], [60, 700, 'line']]]);
    assert.deepEqual(pasted.components.map((c) => [c.base, c.transform]), [['A', [1, 0, 0, 1, 300, 0]]]);
  });
});

test('a question asked as the one before it closes gets its own answer', async () => {
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await editor.openGlyph('space');
    // Cancelled, and asked again before the first dialog's close event has arrived.
    await page.evaluate(() => {
      const ask = () => window.dispatchEvent(new CustomEvent('desktop-menu', { detail: 'Add Anchor at Origin…' }));
      ask();
      /** @type {HTMLButtonElement} */ (document.querySelector('#ask button[value="cancel"]')).click();
      ask();
    });
    await page.fill('#ask input', 'bottom');
    await page.click('#ask button[value="ok"]');
    await until(() => font.read('space').anchors.length > 0);
    assert.deepEqual(font.read('space').anchors.map((a) => a.name), ['bottom']);
  });
});

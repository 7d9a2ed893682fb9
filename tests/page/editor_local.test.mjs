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
    assert.ok(!menu.enabled.includes('Undo') && !menu.enabled.includes('Text') && !menu.enabled.includes('Layers'));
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

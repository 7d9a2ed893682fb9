// The editor page's Window panels on a local project: Layers, Font Settings and Kerning, each
// saved through the font API with its revision, and a glyph renamed from the Properties panel.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startEditorHarness } from './editor_harness.mjs';
import { FakeFontApi, glyph } from './font_api_fake.mjs';

let harness;
before(async () => {
  harness = await startEditorHarness();
});
after(async () => {
  await harness?.close();
});

const writes = (font, path) => font.requests.filter((r) => r.method !== 'GET' && r.path === path);

test('Window ▸ Layers lists the layers, edits the one chosen and adds one', async () => {
  const font = new FakeFontApi();
  font.layerGlyphs.get('public.background').set('A', { ...glyph('A', [0x41], 444), revision: 'bg1' });
  await harness.withPage({ font }, async (editor) => {
    const { page } = editor;
    await editor.dispatch('desktop-menu', 'Layers');
    await page.waitForSelector('#layers .layer-list button[data-layer="public.background"]');
    assert.ok((await editor.lastMenu()).checked.includes('Layers'));
    assert.deepEqual(await page.$$eval('#layers button[aria-current="true"]', (b) => b.map((e) => e.textContent)), ['public.default']);
    await page.click('#layers button[data-layer="public.background"]');
    await page.waitForFunction(() => document.getElementById('glyph-count').textContent === '1');
    assert.deepEqual(await editor.cells(), ['A']);
    await editor.openGlyph('A');
    assert.equal(await page.inputValue('#properties [name="width"]'), '444');
    await page.fill('#properties [name="width"]', '450');
    await page.press('#properties [name="width"]', 'Enter');
    await editor.waitSaved();
    assert.deepEqual(writes(font, '/api/glyph').map((r) => [r.name, r.layer, r.ifMatch]), [['A', 'public.background', '"bg1"']]);
    assert.equal(font.layerGlyphs.get('public.background').get('A').width, 450);
    assert.equal(font.read('A').width, 600);

    await page.fill('#layers [name="layer-name"]', 'sketches');
    await page.click('#layers .add-layer button');
    await page.waitForSelector('#layers button[data-layer="sketches"]');
    assert.deepEqual(JSON.parse(writes(font, '/api/layers')[0].body), { name: 'sketches' });
    // Back to the source's own layer.
    await page.click('#layers button[data-layer="public.default"]');
    await page.waitForFunction(() => document.getElementById('glyph-count').textContent === '4');
    await page.waitForFunction(() => document.querySelector('#properties [name="width"]').value === '600');
    await editor.dispatch('desktop-menu', 'Layers');
    await page.waitForSelector('#layers', { state: 'hidden' });
    assert.ok(!(await editor.lastMenu()).checked.includes('Layers'));
  });
});

test('Window ▸ Font Settings edits the font info in place, with its revision, keeping other keys', async () => {
  const font = new FakeFontApi();
  font.info = { ...font.info, italicAngle: 0, openTypeNameDesigner: 'Ann' };
  await harness.withPage({ font }, async (editor) => {
    const { page } = editor;
    await editor.dispatch('desktop-menu', 'Font Settings');
    await page.waitForSelector('#font-settings [name="xHeight"]');
    const values = await page.$$eval('#font-settings input', (inputs) => inputs.map((i) => [i.name, i.value]));
    assert.deepEqual(values, [['familyName', 'Sans'], ['styleName', 'Regular'], ['unitsPerEm', '1000'], ['ascender', '750'],
                              ['descender', '-250'], ['xHeight', '500'], ['capHeight', '700'], ['italicAngle', '0']]);
    await page.fill('#font-settings [name="xHeight"]', '512');
    await page.press('#font-settings [name="xHeight"]', 'Enter');
    // Not a number: refused, the field shows the font's value again.
    await page.fill('#font-settings [name="capHeight"]', 'tall');
    await page.press('#font-settings [name="capHeight"]', 'Enter');
    await editor.waitSaved();
    assert.equal(await page.inputValue('#font-settings [name="capHeight"]'), '700');
    assert.deepEqual(font.info, { familyName: 'Sans', styleName: 'Regular', unitsPerEm: 1000, ascender: 750, descender: -250,
                                  xHeight: 512, capHeight: 700, italicAngle: 0, openTypeNameDesigner: 'Ann' });
    assert.deepEqual(writes(font, '/api/font').map((r) => r.ifMatch), ['"i1"']);

    // Saved elsewhere meanwhile: the page keeps the user's value until the user chooses.
    font.info = { ...font.info, familyName: 'Sans Pro' };
    font.infoRevision = 'elsewhere';
    await page.fill('#font-settings [name="styleName"]', 'Book');
    await page.press('#font-settings [name="styleName"]', 'Enter');
    await page.waitForFunction(() => document.getElementById('save-status').dataset.state === 'conflict');
    assert.match(await editor.saveStatus(), /“Font Settings” was saved elsewhere meanwhile: this window keeps your version/);
    assert.equal(font.info.styleName, 'Regular');
    await page.click('#save-status [name="keep-mine"]');
    await editor.waitSaved();
    assert.deepEqual([font.info.familyName, font.info.styleName], ['Sans', 'Book']);
    assert.equal(writes(font, '/api/font').at(-1).ifMatch, '"elsewhere"');
  });
});

test('Window ▸ Kerning edits, adds and removes pairs, and the text line sets the new values', async () => {
  const font = new FakeFontApi();
  font.kerning = { groups: { 'public.kern2.B': ['B'] }, kerning: { A: { 'public.kern2.B': -50 } } };
  await harness.withPage({ font }, async (editor) => {
    const { page } = editor;
    await editor.openGlyph('space');
    await page.fill('#text-input', 'ABA');
    await page.waitForFunction(() => document.getElementById('text-canvas').dataset.glyphs === 'A@0 B@550 A@1170');
    await editor.dispatch('desktop-menu', 'Kerning');
    const row = '#kerning tr[data-first="A"][data-second="public.kern2.B"]';
    await page.waitForSelector(row);
    assert.match(await page.textContent('#kerning .groups'), /public\.kern2\.B: B/);
    await page.fill(`${row} input`, '-80');
    await page.press(`${row} input`, 'Enter');
    await page.waitForFunction(() => document.getElementById('text-canvas').dataset.glyphs === 'A@0 B@520 A@1140');

    await page.fill('#kerning [name="first"]', 'B');
    await page.fill('#kerning [name="second"]', 'A');
    await page.fill('#kerning [name="value"]', '-20');
    await page.click('#kerning .add-pair button');
    await page.waitForFunction(() => document.getElementById('text-canvas').dataset.glyphs === 'A@0 B@520 A@1120');
    await editor.waitSaved();
    assert.deepEqual(font.kerning, { groups: { 'public.kern2.B': ['B'] }, kerning: { A: { 'public.kern2.B': -80 }, B: { A: -20 } } });

    await page.click(`${row} button`);
    await page.waitForFunction(() => document.getElementById('text-canvas').dataset.glyphs === 'A@0 B@600 A@1200');
    await editor.waitSaved();
    assert.deepEqual(font.kerning.kerning, { B: { A: -20 } });
    // Every save named the revision the one before it answered.
    const revisions = writes(font, '/api/kerning').map((r) => r.ifMatch);
    assert.equal(revisions[0], '"k1"');
    assert.ok(revisions.every((revision, i) => i === 0 || revision !== revisions[i - 1]), revisions.join());

    // A side that is neither a glyph nor a group of its side is refused.
    await page.fill('#kerning [name="first"]', 'public.kern2.B');
    await page.fill('#kerning [name="second"]', 'A');
    await page.fill('#kerning [name="value"]', '5');
    await page.click('#kerning .add-pair button');
    await page.waitForFunction(() => /first side is named “public.kern1.…”/.test(document.getElementById('message').textContent));
    assert.deepEqual(font.kerning.kerning, { B: { A: -20 } });
  });
});

test('a glyph renamed in Properties is renamed through the API; the glyphs that use it follow', async () => {
  await harness.withPage({}, async (editor) => {
    const { page, font } = editor;
    await editor.openGlyph('A');
    await page.fill('#properties [name="width"]', '610');
    await page.press('#properties [name="width"]', 'Enter');
    await page.fill('#properties [name="name"]', 'A.alt');
    await page.press('#properties [name="name"]', 'Enter');
    await page.waitForFunction(() => document.getElementById('glyph-title').textContent === 'A.alt');
    await editor.waitSaved();
    assert.equal(font.read('A'), undefined);
    assert.deepEqual([font.read('A.alt').width, font.read('Aacute').components[0].base], [610, 'A.alt']);
    const rename = writes(font, '/api/glyph/rename')[0];
    assert.deepEqual([rename.name, JSON.parse(rename.body)], ['A', { newName: 'A.alt' }]);
    // The fake refuses a stale revision: the rename named the one the width's save answered.
    assert.notEqual(rename.ifMatch, writes(font, '/api/glyph')[0].ifMatch);
    // The undo history went along with the glyph.
    await page.click('#glyph-canvas');
    await page.keyboard.press('Control+z');
    await editor.waitSaved();
    assert.equal(font.read('A.alt').width, 600);
    assert.deepEqual(writes(font, '/api/glyph').map((r) => r.name), ['A', 'A.alt']);
    await editor.dispatch('desktop-menu', 'Glyphs');
    await page.waitForFunction(() => document.querySelectorAll('#overview .cell:not([hidden])').length === 4);
    assert.deepEqual(await editor.cells(), ['A.alt', 'B', 'space', 'Aacute']);

    // A name the font has already is refused before anything is sent.
    await editor.openGlyph('B');
    await page.fill('#properties [name="name"]', 'A.alt');
    await page.press('#properties [name="name"]', 'Enter');
    await page.waitForFunction(() => /already/.test(document.getElementById('message').textContent));
    assert.equal(await page.inputValue('#properties [name="name"]'), 'B');
    assert.equal(writes(font, '/api/glyph/rename').length, 1);
  });
});

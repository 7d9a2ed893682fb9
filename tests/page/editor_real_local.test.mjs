// The editor page on a UFO served by kavlo-local from the build: what is drawn with the Pen is
// what the runtime then serves and what the .glif on disk holds; the other files stay as they were.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startEditorHarness } from './editor_harness.mjs';
import { RealRuntime, UFO_FILES } from './real_runtime.mjs';

let harness;
let runtime;
let missing = process.env.KAVLO_LOCAL ? false : 'needs KAVLO_LOCAL (set by ctest)';
before(async () => {
  if (missing) return;
  runtime = await RealRuntime.start();
  if (!(await runtime.hasFontApi())) missing = 'this kavlo-local has no font API';
  else harness = await startEditorHarness();
});
after(async () => {
  await harness?.close();
  await runtime?.stop();
});

test('a contour drawn with the Pen is saved to the .glif', async (context) => {
  if (missing) return context.skip(missing);
  await harness.withPage({ font: runtime }, async (editor) => {
    const { page } = editor;
    await editor.openGlyph('space');
    await editor.tool('Pen');
    for (const [x, y] of [[0, 0], [200, 0], [200, 300], [0, 0]]) await editor.click(x, y);
    await editor.tool('Move');
    await editor.drag([200, 300], [150, 350]);
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+Shift+z');
    await editor.waitSaved();
    const saved = await runtime.glyph('space');
    assert.deepEqual(saved.contours.map((c) => c.points.map(({ x, y, type }) => [x, y, type])),
                     [[[0, 0, 'line'], [200, 0, 'line'], [150, 350, 'line']]]);
    const glif = await runtime.file('glyphs/space.glif');
    assert.match(glif, /<point x="150" y="350" type="line"\/>/);
    for (const name of Object.keys(UFO_FILES).filter((n) => n !== 'glyphs/space.glif')) {
      assert.equal(await runtime.file(name), UFO_FILES[name], name);
    }
  });
});

test('a save refused with 412 by kavlo-local keeps the user version', async (context) => {
  if (missing) return context.skip(missing);
  await harness.withPage({ font: runtime }, async (editor) => {
    const { page } = editor;
    await editor.openGlyph('A');
    const release = runtime.hold();
    await page.fill('#properties [name="width"]', '640');
    await page.press('#properties [name="width"]', 'Enter');
    await page.waitForFunction(() => document.querySelector('#save-status .text').textContent === 'Saving…');
    // Another client saves first.
    await runtime.putGlyph({ ...(await runtime.glyph('A')), width: 700 });
    release();
    await page.waitForFunction(() => document.getElementById('save-status').dataset.state === 'conflict');
    assert.equal(await page.inputValue('#properties [name="width"]'), '640');
    assert.equal((await runtime.glyph('A')).width, 700);
    await page.click('#save-status [name="keep-mine"]');
    await editor.waitSaved();
    assert.equal((await runtime.glyph('A')).width, 640);
    assert.match(await runtime.file('glyphs/A_.glif'), /<advance width="640"\/>/);
  });
});

test('Font Settings, Kerning, Layers and a rename reach the UFO through kavlo-local', async (context) => {
  if (missing) return context.skip(missing);
  await harness.withPage({ font: runtime }, async (editor) => {
    const { page } = editor;
    await editor.dispatch('desktop-menu', 'Font Settings');
    await page.fill('#font-settings [name="xHeight"]', '512');
    await page.press('#font-settings [name="xHeight"]', 'Enter');
    await editor.waitSaved();
    const info = await runtime.file('fontinfo.plist');
    assert.match(info, /<key>xHeight<\/key>\s*<integer>512<\/integer>/);
    assert.match(info, /<key>familyName<\/key>\s*<string>Sans<\/string>[\s\S]*<key>unitsPerEm<\/key>/);

    await editor.dispatch('desktop-menu', 'Kerning');
    await page.fill('#kerning [name="first"]', 'A');
    await page.fill('#kerning [name="second"]', 'A');
    await page.fill('#kerning [name="value"]', '-15');
    await page.click('#kerning .add-pair button');
    await page.waitForSelector('#kerning tr[data-first="A"][data-second="A"]');
    await editor.waitSaved();
    assert.match(await runtime.file('kerning.plist'), /<key>A<\/key>\s*<dict>\s*<key>A<\/key>\s*<integer>-15<\/integer>/);

    await editor.dispatch('desktop-menu', 'Layers');
    await page.fill('#layers [name="layer-name"]', 'sketches');
    await page.click('#layers .add-layer button');
    await page.waitForSelector('#layers button[data-layer="sketches"]');
    assert.match(await runtime.file('layercontents.plist'), /<string>sketches<\/string>/);

    // The rename follows into the kerning, which the panel then shows.
    await editor.openGlyph('A');
    await page.fill('#properties [name="name"]', 'A.ss01');
    await page.press('#properties [name="name"]', 'Enter');
    await page.waitForFunction(() => document.getElementById('glyph-title').textContent === 'A.ss01');
    await page.waitForSelector('#kerning tr[data-first="A.ss01"][data-second="A.ss01"]');
    assert.deepEqual((await runtime.glyph('A.ss01')).unicodes, [0x41]);
    assert.match(await runtime.file('glyphs/contents.plist'), /<key>A.ss01<\/key>/);
  });
});

// The store beyond a glyph's own saves: the font info and the kerning saved whole with their
// revisions, a glyph renamed through the API, and another layer of the source edited.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiError } from './api.js';
import { FontStore } from './font_store.js';
import { set } from '../model/edits.js';
import { emptyGlyph } from '../model/glyph.js';

/** A back end in memory: every resource has a revision, a stale If-Match is a 412. */
function backEnd() {
  const layers = new Map([[null, new Map()], ['public.background', new Map()]]);
  const add = (layer, glyph) => layers.get(layer).set(glyph.name, { ...glyph, revision: String(next++) });
  let next = 1;
  add(null, emptyGlyph('a', [97]));
  add(null, { ...emptyGlyph('aacute', [225]), components: [{ base: 'a', transform: [1, 0, 0, 1, 0, 0] }] });
  add('public.background', emptyGlyph('a'));
  const resources = {
    info: { value: { unitsPerEm: 1000, openTypeNameDesigner: 'Ann', xHeight: 500 }, revision: 'i1' },
    kerning: { value: { groups: {}, kerning: { a: { a: -10 } } }, revision: 'k1' },
  };
  const calls = [];
  const answered = [];
  /** @param {'info' | 'kerning'} kind */
  const putResource = (kind) => async (_source, value, revision) => {
    calls.push([`put ${kind}`, revision]);
    if (revision !== resources[kind].revision) throw new ApiError(412, 'stale', null);
    resources[kind] = { value: structuredClone(value), revision: `${kind[0]}${next++}` };
    return { revision: resources[kind].revision };
  };
  const api = {
    kind: 'local',
    project: async () => ({ name: 'T', revision: 'p', readOnly: null, sources: [{ id: 'S', name: 'S', layer: null }] }),
    layers: async () => [{ name: 'public.default', default: true }, { name: 'public.background', default: false }],
    outlines: async (_source, layer = null) => {
      calls.push(['outlines', layer]);
      return [...layers.get(layer).values()].map((g) => structuredClone(g));
    },
    glyph: async (_source, name, layer = null) => structuredClone(layers.get(layer).get(name)),
    async putGlyph(_source, glyph, revision, layer = null) {
      calls.push(['put', glyph.name, layer]);
      if (revision !== (layers.get(layer).get(glyph.name)?.revision ?? '0')) throw new ApiError(412, 'stale', null);
      add(layer, structuredClone(glyph));
      answered.push(layers.get(layer).get(glyph.name).revision);
      return { revision: answered.at(-1) };
    },
    async renameGlyph(_source, layer, name, newName, revision) {
      calls.push(['rename', name, newName, revision]);
      const glyphs = layers.get(layer);
      const glyph = glyphs.get(name);
      glyphs.delete(name);
      add(layer, { ...glyph, name: newName });
      for (const other of [...glyphs.values()]) {
        if (other.components.some((c) => c.base === name)) {
          add(layer, { ...other, components: other.components.map((c) => (c.base === name ? { ...c, base: newName } : c)) });
        }
      }
      await back.beforeRenameAnswer?.(name, newName);
      return { revision: glyphs.get(newName).revision };
    },
    fontInfo: async () => structuredClone(resources.info),
    putFontInfo: putResource('info'),
    kerning: async () => structuredClone(resources.kerning),
    putKerning: putResource('kerning'),
    watch: () => () => {},
  };
  const back = { api, layers, resources, calls, answered, beforeRenameAnswer: null };
  return back;
}

async function storeOn(back) {
  const store = new FontStore(/** @type {any} */ (back.api), 5);
  await store.load();
  await until(() => store.kerningDocument);
  return store;
}

/** @param {() => unknown} condition */
async function until(condition) {
  for (let i = 0; i < 2000 && !condition(); i += 1) await new Promise((resolve) => setTimeout(resolve, 5));
  assert.ok(condition(), 'the condition came true');
}

test('the font info and the kerning are saved whole with their revisions', async () => {
  const back = backEnd();
  const store = await storeOn(back);
  store.editDocument('info', { ...store.info, xHeight: 520 });
  store.editDocument('kerning', { ...store.kerning, kerning: { a: { a: -30 } } });
  assert.equal(await store.queue.settled(), true);
  assert.deepEqual(back.resources.info.value, { unitsPerEm: 1000, openTypeNameDesigner: 'Ann', xHeight: 520 });
  assert.deepEqual(back.resources.kerning.value.kerning, { a: { a: -30 } });
  assert.deepEqual(back.calls.filter(([call]) => call.startsWith('put ')), [['put info', 'i1'], ['put kerning', 'k1']]);
  // The next save starts from the revision the last one answered.
  store.editDocument('info', { ...store.info, xHeight: 530 });
  assert.equal(await store.queue.settled(), true);
  assert.deepEqual(back.calls.at(-1), ['put info', back.calls.at(-1)[1]]);
  assert.notEqual(back.calls.at(-1)[1], 'i1');
});

test('font info saved elsewhere meanwhile: mine stays until the user chooses', async () => {
  for (const choice of ['keepMine', 'takeTheirs']) {
    const back = backEnd();
    const store = await storeOn(back);
    back.resources.info = { value: { unitsPerEm: 2048 }, revision: 'elsewhere' };
    store.editDocument('info', { ...store.info, xHeight: 480 });
    assert.equal(await store.queue.settled(), false, 'a close would wait');
    assert.deepEqual([store.summary().state, store.summary().name], ['conflict', 'Font Settings']);
    assert.equal(store.info.xHeight, 480);
    assert.deepEqual(back.resources.info.value, { unitsPerEm: 2048 });
    store[choice]('\u0001info');
    assert.equal(await store.queue.settled(), true, choice);
    const expected = choice === 'keepMine' ? { unitsPerEm: 1000, openTypeNameDesigner: 'Ann', xHeight: 480 } : { unitsPerEm: 2048 };
    assert.deepEqual([store.info, back.resources.info.value], [expected, expected], choice);
    assert.equal(store.summary().state, 'saved');
  }
});

test('a rename saves first, keeps the undo history and follows the glyphs that use it', async () => {
  const back = backEnd();
  const store = await storeOn(back);
  store.edit('a', [set(['width'], 600)]);
  // The back end's notice of the rename reaches the page before the rename's answer.
  back.beforeRenameAnswer = (from, to) => store.notice({ kind: 'glyphs', source: 'S', layer: null, names: [from, to, 'aacute'] });
  await store.renameGlyph('a', 'a.ss01');
  // The edit was saved under the old name before the rename, which named its new revision.
  const rename = back.calls.findIndex(([call]) => call === 'rename');
  assert.deepEqual(back.calls[rename - 1], ['put', 'a', null]);
  assert.equal(back.calls[rename][3], back.answered.at(-1));
  assert.deepEqual(store.names, ['a.ss01', 'aacute']);
  assert.equal(store.glyph('a'), null);
  assert.equal(store.glyph('aacute')?.components[0].base, 'a.ss01');
  assert.equal(store.entries.get('aacute')?.revision, back.layers.get(null).get('aacute').revision);
  assert.ok(store.canUndo('a.ss01'));
  store.undo('a.ss01');
  assert.equal(await store.queue.settled(), true);
  assert.equal(back.layers.get(null).get('a.ss01').width, 500);
  assert.ok(!back.layers.get(null).has('a'));
  for (const [name, message] of [['aacute', /has a glyph “aacute” already/], ['', /cannot be empty/], ['a\nb', /control/]]) {
    await assert.rejects(store.renameGlyph('a.ss01', name), message);
  }
});

test('another layer is read and written as itself; notices of other layers pass it by', async () => {
  const back = backEnd();
  const store = await storeOn(back);
  await until(() => store.layers.length === 2);
  await store.selectLayer('public.background');
  assert.deepEqual(store.names, ['a']);
  store.edit('a', [set(['width'], 10)]);
  assert.equal(await store.queue.settled(), true);
  assert.deepEqual(back.calls.filter(([call]) => call === 'put' || call === 'outlines'),
                   [['outlines', null], ['outlines', 'public.background'], ['put', 'a', 'public.background']]);
  assert.equal(back.layers.get(null).get('a').width, 500);
  back.layers.get(null).set('b', { ...emptyGlyph('b'), revision: '99' });
  await store.notice({ kind: 'glyphs', source: 'S', layer: null, names: ['b'] });
  assert.deepEqual(store.names, ['a']);
});

test('a notice reads the font info again, unless the user has edits of it waiting', async () => {
  const back = backEnd();
  const store = await storeOn(back);
  back.resources.info = { value: { unitsPerEm: 2048 }, revision: 'elsewhere' };
  await store.notice({ kind: 'info', source: 'S' });
  assert.deepEqual(store.info, { unitsPerEm: 2048 });
  // With an edit waiting for its save, the notice leaves it; the save then meets the 412.
  store.queue.delay = 60_000;
  store.editDocument('info', { unitsPerEm: 1024 });
  back.resources.info = { value: { unitsPerEm: 4096 }, revision: 'again' };
  await store.notice({ kind: 'info', source: 'S' });
  assert.deepEqual(store.info, { unitsPerEm: 1024 });
  assert.equal(await store.queue.settled(), false);
  assert.equal(store.infoDocument?.state, 'conflict');
});

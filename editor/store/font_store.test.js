// The store's saving against a back end in memory whose answers each test scripts: debounced
// saves with the revision they started from, retries after failures, and 412 conflicts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiError } from './api.js';
import { FontStore } from './font_store.js';
import { set } from '../model/edits.js';

function backEnd(failures = []) {
  const glyphs = new Map([['a', { name: 'a', unicodes: [97], width: 500, contours: [], components: [], anchors: [], revision: '1' }]]);
  const puts = [];
  return {
    glyphs,
    puts,
    api: {
      kind: 'local',
      project: async () => ({ name: 'Test', revision: 'p', readOnly: null, sources: [{ id: 'S', name: 'S' }] }),
      outlines: async () => [...glyphs.values()].map((g) => structuredClone(g)),
      glyph: async (_source, name) => structuredClone(glyphs.get(name)),
      layers: async () => [{ name: 'public.default', default: true }],
      kerning: async () => ({ value: { groups: {}, kerning: {} }, revision: 'k' }),
      fontInfo: async () => ({ value: {}, revision: 'i' }),
      watch: () => () => {},
      async putGlyph(_source, glyph, revision) {
        puts.push({ width: glyph.width, revision });
        const failure = failures.shift();
        if (failure) throw new ApiError(failure, `failed with ${failure}`, null);
        const current = glyphs.get(glyph.name)?.revision ?? '0';
        if (revision !== current) throw new ApiError(412, 'stale', { revision: current });
        const next = String(Number(current) + 1);
        glyphs.set(glyph.name, { ...structuredClone(glyph), revision: next });
        return { revision: next };
      },
    },
  };
}

async function storeOn(back) {
  const store = new FontStore(back.api, 5);
  await store.load();
  return store;
}

test('edits in a burst are saved once, with the revision they started from', async () => {
  const back = backEnd();
  const store = await storeOn(back);
  for (const width of [510, 520, 530]) store.edit('a', [set(['width'], width)]);
  assert.equal(await store.queue.settled(), true);
  assert.deepEqual(back.puts, [{ width: 530, revision: '1' }]);
  store.edit('a', [set(['width'], 540)]);
  assert.equal(await store.queue.settled(), true);
  assert.deepEqual(back.puts[1], { width: 540, revision: '2' });
  assert.equal(store.entries.get('a').state, 'saved');
});

test('a failed save keeps the edit and is tried again; a refusal waits for the user', async () => {
  const back = backEnd([500]);
  const store = await storeOn(back);
  store.edit('a', [set(['width'], 600)]);
  assert.equal(await store.queue.settled(), false);
  assert.equal(store.entries.get('a').state, 'failed');
  assert.equal(store.glyph('a').width, 600);
  // The retry comes by itself after its wait.
  await new Promise((resolve) => {
    const stop = store.subscribe(() => {
      if (store.entries.get('a').state === 'saved') {
        stop();
        resolve();
      }
    });
  });
  assert.equal(back.glyphs.get('a').width, 600);

  const refused = backEnd([409]);
  const other = await storeOn(refused);
  other.edit('a', [set(['width'], 700)]);
  assert.equal(await other.queue.settled(), false);
  assert.equal(other.summary().error, 'failed with 409');
  assert.equal(refused.puts.length, 1);
});

test('412: mine stays in the page; keeping it saves over theirs, taking theirs can be undone', async () => {
  for (const choice of ['keep', 'take']) {
    const back = backEnd();
    const store = await storeOn(back);
    back.glyphs.set('a', { ...back.glyphs.get('a'), width: 900, revision: '5' });
    store.edit('a', [set(['width'], 650)]);
    assert.equal(await store.queue.settled(), false);
    assert.equal(store.entries.get('a').state, 'conflict');
    assert.equal(store.glyph('a').width, 650);
    assert.equal(store.entries.get('a').theirs.width, 900);
    if (choice === 'keep') {
      store.keepMine('a');
      assert.equal(await store.queue.settled(), true);
      assert.deepEqual([back.glyphs.get('a').width, back.puts.at(-1).revision], [650, '5']);
    } else {
      store.takeTheirs('a');
      assert.equal(store.glyph('a').width, 900);
      assert.equal(store.undo('a'), true);
      assert.equal(await store.queue.settled(), true);
      assert.deepEqual([back.glyphs.get('a').width, back.puts.at(-1).revision], [650, '5']);
    }
  }
});

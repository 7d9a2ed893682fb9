import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

const tenProjects = Array.from({ length: 10 }, (_, index) => `/fonts/Project${index}.ufo`);

test('recent projects are rendered from storage, newest first', async () => {
  const context = await harness.newContext();
  const storage = { recentUfos: JSON.stringify(['/a/One.ufo', 'C:\\fonts\\Two.designspace']) };
  const launcher = await harness.open(context, { storage });
  assert.equal(await launcher.isHidden('#recent-projects'), false);
  assert.deepEqual(await launcher.projectRows('#recent-list'), [
    ['One.ufo', '/a/One.ufo'],
    ['Two.designspace', 'C:\\fonts\\Two.designspace'],
  ]);
  await launcher.click('#recent-list .recent-project:nth-child(2)');
  assert.deepEqual(await launcher.argsOf('open_project'), [
    { project: 'C:\\fonts\\Two.designspace' },
  ]);
  assert.deepEqual(await launcher.recentStorage(), ['C:\\fonts\\Two.designspace', '/a/One.ufo']);
  assert.deepEqual(await launcher.projectRows('#recent-list'), [
    ['Two.designspace', 'C:\\fonts\\Two.designspace'],
    ['One.ufo', '/a/One.ufo'],
  ]);
  assert.deepEqual(launcher.errors, []);
  await context.close();
});

test('an eleventh project drops the oldest; a listed one moves to the front', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context, {
    storage: { recentUfos: JSON.stringify(tenProjects) },
    answers: { pick_project: [{ value: '/fonts/Eleventh.ufo' }, { value: '/fonts/Project5.ufo' }] },
  });
  await launcher.click('#open-project');
  const afterEleventh = ['/fonts/Eleventh.ufo', ...tenProjects.slice(0, 9)];
  assert.deepEqual(await launcher.recentStorage(), afterEleventh);
  assert.equal((await launcher.projectRows('#recent-list')).length, 10);

  await launcher.click('#open-project');
  assert.deepEqual(await launcher.recentStorage(), [
    '/fonts/Project5.ufo',
    ...afterEleventh.filter((entry) => entry !== '/fonts/Project5.ufo'),
  ]);
  await context.close();
});

// [stored value, paths that remain].
const DAMAGED = [
  ['{}', []],
  ['not json at all', []],
  ['"/a/One.ufo"', []],
  ['null', []],
  ['[1, null, "/a/One.ufo", {"path": "/b"}, ["/c"]]', ['/a/One.ufo']],
];

test('a damaged recent list is read as what survives of it', async (t) => {
  for (const [stored, remaining] of DAMAGED) {
    await t.test(stored, async () => {
      const context = await harness.newContext();
      const launcher = await harness.open(context, {
        storage: { recentUfos: stored },
        answers: { pick_project: { value: '/new/Fresh.ufo' } },
      });
      assert.equal(await launcher.isHidden('#recent-projects'), remaining.length === 0);
      assert.deepEqual(
        (await launcher.projectRows('#recent-list')).map(([, path]) => path),
        remaining,
      );
      assert.equal((await launcher.lastMenu()).includes('Open Recent…'), remaining.length > 0);

      // Adding to a damaged list writes a sound one.
      await launcher.click('#open-project');
      assert.deepEqual(await launcher.recentStorage(), ['/new/Fresh.ufo', ...remaining]);
      assert.deepEqual(launcher.errors, []);
      await context.close();
    });
  }
});

test('family-created adds the new designspace; other windows follow the stored list', async () => {
  const context = await harness.newContext();
  const first = await harness.open(context);
  const second = await harness.open(context);
  assert.equal(await second.isHidden('#recent-projects'), true);

  await first.dispatch('family-created', '/work/Family/Family.designspace');
  assert.deepEqual(await first.recentStorage(), ['/work/Family/Family.designspace']);
  await second.page.waitForSelector('#recent-list .recent-project');
  assert.deepEqual(await second.projectRows('#recent-list'), [
    ['Family.designspace', '/work/Family/Family.designspace'],
  ]);
  await second.settled();
  assert.ok((await second.lastMenu()).includes('Open Recent…'));

  // A detail that is not a path changes nothing.
  await first.dispatch('family-created', null);
  assert.deepEqual(await first.recentStorage(), ['/work/Family/Family.designspace']);

  await second.page.evaluate(() => localStorage.removeItem('recentUfos'));
  await first.page.waitForFunction(() => document.querySelector('#recent-projects').hidden);
  await context.close();
});

test('a failing store leaves the page working', async () => {
  const context = await harness.newContext();
  await context.addInitScript(() => {
    Storage.prototype.setItem = () => {
      throw new DOMException('quota', 'QuotaExceededError');
    };
  });
  const launcher = await harness.open(context, { answers: { pick_project: { value: '/p/A.ufo' } } });
  await launcher.click('#open-project');
  assert.equal(await launcher.text('#status'), '');
  assert.equal(await launcher.statusClass(), '');
  assert.deepEqual(launcher.errors, []);
  await context.close();
});

test('a recent project that is gone says so and can leave the list; errors stay until dismissed', async () => {
  const gone = 'The project no longer exists at /fonts/Gone.ufo.';
  const context = await harness.newContext();
  const launcher = await harness.open(context, {
    storage: { recentUfos: JSON.stringify(['/fonts/Gone.ufo', '/fonts/Here.ufo']) },
    answers: { open_project: [{ error: gone }, { error: 'The project is locked.' }] },
  });
  await launcher.click('#recent-list .recent-project:nth-child(1)');
  assert.equal(await launcher.text('#status'), gone);
  assert.equal(await launcher.statusClass(), 'error');
  assert.equal(await launcher.isHidden('#forget-recent'), false);
  await launcher.click('#forget-recent');
  assert.deepEqual(await launcher.recentStorage(), ['/fonts/Here.ufo']);
  assert.deepEqual(await launcher.projectRows('#recent-list'), [['Here.ufo', '/fonts/Here.ufo']]);
  assert.equal(await launcher.text('#status'), '');
  assert.equal(await launcher.isHidden('#forget-recent'), true);

  // Any other failure offers no removal, and stays until it is dismissed.
  await launcher.click('#recent-list .recent-project:nth-child(1)');
  assert.equal(await launcher.text('#status'), 'The project is locked.');
  assert.equal(await launcher.isHidden('#forget-recent'), true);
  assert.equal(await launcher.isHidden('#dismiss-status'), false);
  await launcher.click('#dismiss-status');
  assert.equal(await launcher.text('#status'), '');
  assert.equal(await launcher.statusClass(), '');
  assert.equal(await launcher.isHidden('#dismiss-status'), true);
  assert.deepEqual(await launcher.recentStorage(), ['/fonts/Here.ufo']);
  assert.deepEqual(launcher.errors, []);
  await context.close();
});

test('the status stays in view at the top of a scrolled page', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context, {
    storage: { recentUfos: JSON.stringify(tenProjects) },
    answers: { 'dialog.save': { value: '/full/New.ufo' }, project_destination: { error: 'No space left on device' } },
  });
  await launcher.page.setViewportSize({ width: 800, height: 400 });
  await launcher.click('#new-project');
  assert.equal(await launcher.text('#status'), 'No space left on device');
  // Wherever the page stands, the error is on screen.
  for (const at of ['top', 'bottom']) {
    const box = await launcher.page.evaluate((where) => {
      window.scrollTo(0, where === 'top' ? 0 : document.body.scrollHeight);
      const { top, bottom } = document.getElementById('status').getBoundingClientRect();
      return { top, bottom, height: window.innerHeight, scrolled: window.scrollY };
    }, at);
    assert.ok(box.top >= 0 && box.bottom <= box.height, `${at}: ${JSON.stringify(box)}`);
    if (at === 'bottom') assert.ok(box.scrolled > 0, 'the page is longer than the window');
  }
  await context.close();
});

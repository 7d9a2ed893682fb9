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

const withLauncher = (options, body) => harness.withLauncher(options, body);

test('of two quick launches only the second reports and enters the recent list', async () => {
  await withLauncher(
    { answers: { pick_project: [{ value: '/p/First.ufo' }, { value: '/p/Second.ufo' }] } },
    async (launcher) => {
      await launcher.answer('open_project', [{ pending: true }]);
      await launcher.click('#open-project');
      const first = await launcher.waitForCall('open_project', 1);
      await launcher.click('#open-project');
      const second = await launcher.waitForCall('open_project', 2);
      assert.equal(await launcher.text('#status'), 'Opening the local editor…');

      await launcher.settle(second, { value: null });
      assert.equal(await launcher.text('#status'), '');
      await launcher.settle(first, { error: 'First failed late' });
      assert.equal(await launcher.text('#status'), '');
      assert.equal(await launcher.statusClass(), '');
      assert.deepEqual(await launcher.recentStorage(), ['/p/Second.ufo']);

      // The other way round: the newer attempt fails, the older one succeeds afterwards.
      await launcher.click('#open-project');
      const third = await launcher.waitForCall('open_project', 3);
      await launcher.click('#open-project');
      const fourth = await launcher.waitForCall('open_project', 4);
      await launcher.settle(fourth, { error: 'The project is locked.' });
      await launcher.settle(third, { value: null });
      assert.equal(await launcher.text('#status'), 'The project is locked.');
      assert.equal(await launcher.statusClass(), 'error');
      assert.deepEqual(await launcher.recentStorage(), ['/p/Second.ufo']);

      // The next launch clears the error class while it runs.
      await launcher.click('#open-project');
      await launcher.waitForCall('open_project', 5);
      assert.equal(await launcher.statusClass(), '');
      assert.equal(await launcher.text('#status'), 'Opening the local editor…');
    },
  );
});

test('Open Project… picks a path and opens it without options', async () => {
  await withLauncher(
    { answers: { pick_project: [{ value: null }, { value: '/fonts/Sans.ufo' }, { error: 'No panel.' }] } },
    async (launcher) => {
      await launcher.click('#open-project');
      assert.deepEqual(await launcher.argsOf('open_project'), []);
      await launcher.click('#open-project');
      assert.deepEqual(await launcher.argsOf('open_project'), [{ project: '/fonts/Sans.ufo' }]);
      await launcher.click('#open-project');
      assert.equal(await launcher.text('#status'), 'No panel.');
      assert.equal(await launcher.statusClass(), 'error');
    },
  );
});

test('errors are shown as their message, other rejection values as text', async () => {
  await withLauncher(
    { answers: { pick_project: { value: '/p/A.ufo' }, open_project: { reject: 'plain text' } } },
    async (launcher) => {
      await launcher.click('#open-project');
      assert.equal(await launcher.text('#status'), 'plain text');
    },
  );
});

test('New UFO asks where, takes a destination and opens with the character set', async () => {
  const answers = {
    'dialog.save': [{ value: null }, { value: '/work/New.ufo' }, { value: '/work/Fails.ufo' }],
    project_destination: [{ value: 'dest-token-1' }, { error: 'Folder is not writable' }],
    project_charsets: { value: [['latin-1', 'Latin-1']] },
  };
  await withLauncher({ answers }, async (launcher) => {
    await launcher.click('#new-project');
    assert.deepEqual(await launcher.argsOf('dialog.save'), [
      { title: 'Create UFO', defaultPath: 'NewFamily.ufo' },
    ]);
    assert.deepEqual(await launcher.calls('project_destination'), []);

    await launcher.page.selectOption('#charset', 'latin-1');
    await launcher.click('#new-project');
    assert.deepEqual(await launcher.argsOf('project_destination'), [{ project: '/work/New.ufo' }]);
    assert.deepEqual(await launcher.argsOf('open_project'), [
      { project: '/work/New.ufo', charset: 'latin-1', destination: 'dest-token-1' },
    ]);

    await launcher.click('#new-project');
    assert.equal(await launcher.text('#status'), 'Folder is not writable');
    assert.equal(await launcher.statusClass(), 'error');
    assert.equal((await launcher.calls('open_project')).length, 1);
  });
});

test('an empty character set value falls back to basic-latin', async () => {
  const answers = {
    'dialog.save': { value: '/work/New.ufo' },
    project_destination: { value: 'd' },
    project_charsets: { value: [['', 'Unnamed']] },
  };
  await withLauncher({ answers }, async (launcher) => {
    await launcher.page.selectOption('#charset', '');
    await launcher.click('#new-project');
    assert.equal((await launcher.argsOf('open_project'))[0].charset, 'basic-latin');
  });
});

test('character sets follow the built-in two, and basic-latin is never added twice', async () => {
  const sets = [
    ['basic-latin', 'Basic Latin (runtime)'],
    ['latin-1', 'Latin-1 Supplement'],
    ['cyrillic', 'Cyrillic'],
  ];
  await withLauncher({ answers: { project_charsets: { value: sets } } }, async (launcher) => {
    const options = await launcher.page.$$eval('#charset option', (list) =>
      list.map((option) => [option.value, option.textContent]),
    );
    assert.deepEqual(options, [
      ['basic-latin', 'Basic Latin'],
      ['blank', 'Blank'],
      ['latin-1', 'Latin-1 Supplement'],
      ['cyrillic', 'Cyrillic'],
    ]);
  });
  await withLauncher(
    { answers: { project_charsets: { error: 'runtime missing' } } },
    async (launcher) => {
      assert.equal(await launcher.text('#status'), 'Could not load character sets: runtime missing');
      assert.equal(await launcher.page.$$eval('#charset option', (list) => list.length), 2);
    },
  );
});

const OPEN_PANEL = {
  title: 'Import Font',
  directory: false,
  multiple: false,
  filters: [
    { name: 'Font', extensions: ['otf', 'ttf', 'woff', 'woff2', 'glyphs', 'glyphspackage', 'zip'] },
  ],
};

// [chosen font, kind, save panel options, chosen target, expected open_project arguments].
const IMPORTS = [
  [
    '/fonts/Sans.Bold.ttf',
    'single',
    { title: 'Save imported UFO', defaultPath: 'Sans.Bold.ufo' },
    '/work/Sans.Bold.ufo',
    { project: '/work/Sans.Bold.ufo', source: '/fonts/Sans.Bold.ttf', destination: 'token' },
  ],
  [
    'C:\\fonts\\Serif.woff2',
    'single',
    { title: 'Save imported UFO', defaultPath: 'Serif.ufo' },
    '/work/Serif.ufo',
    { project: '/work/Serif.ufo', source: 'C:\\fonts\\Serif.woff2', destination: 'token' },
  ],
  [
    '/fonts/My Family.v2.glyphs',
    'family',
    { title: 'Import into a new family folder', defaultPath: 'My Family.v2' },
    '/work/Family Folder',
    {
      project: '/work/Family Folder/Family Folder.designspace',
      source: '/fonts/My Family.v2.glyphs',
    },
  ],
];

test('importing proposes the base name and opens the new project', async (t) => {
  for (const [font, kind, panel, target, opened] of IMPORTS) {
    await t.test(font, async () => {
      const answers = {
        'dialog.open': { value: font },
        'dialog.save': { value: target },
        import_kind: { value: kind },
        project_destination: { value: 'token' },
      };
      await withLauncher({ answers }, async (launcher) => {
        await launcher.importFont();
        assert.deepEqual(await launcher.argsOf('dialog.open'), [OPEN_PANEL]);
        assert.deepEqual(await launcher.argsOf('import_kind'), [{ source: font }]);
        assert.deepEqual(await launcher.argsOf('dialog.save'), [panel]);
        const destinations = kind === 'family' ? [] : [{ project: target }];
        assert.deepEqual(await launcher.argsOf('project_destination'), destinations);
        assert.deepEqual(await launcher.argsOf('open_project'), [opened]);
      });
    });
  }
});

test('an import stops at a cancelled panel or a failed inspection', async (t) => {
  await t.test('no font chosen', async () => {
    await withLauncher({ answers: { 'dialog.open': { value: null } } }, async (launcher) => {
      await launcher.importFont();
      assert.deepEqual(await launcher.calls('import_kind'), []);
    });
  });
  await t.test('inspection fails', async () => {
    const answers = {
      'dialog.open': { value: '/fonts/Broken.otf' },
      import_kind: { error: 'Not a font file' },
    };
    await withLauncher({ answers }, async (launcher) => {
      await launcher.importFont();
      assert.equal(await launcher.text('#status'), 'Not a font file');
      assert.equal(await launcher.statusClass(), 'error');
      assert.deepEqual(await launcher.calls('dialog.save'), []);
    });
  });
  await t.test('no family folder chosen', async () => {
    const answers = {
      'dialog.open': { value: '/fonts/Fam.glyphs' },
      import_kind: { value: 'family' },
      'dialog.save': { value: null },
    };
    await withLauncher({ answers }, async (launcher) => {
      await launcher.importFont();
      assert.deepEqual(await launcher.calls('open_project'), []);
    });
  });
});

test('a start request opens its project or performs its action once loaded', async (t) => {
  await t.test('project: narrowed as a picked one, then opened', async () => {
    const start = { action: 'Open Project…', project: '/p/Family' };
    const answers = { pick_project: { value: '/p/Family/Sans.designspace' } };
    await withLauncher({ start, answers }, async (launcher) => {
      assert.deepEqual(await launcher.argsOf('pick_project'), [{ path: '/p/Family' }]);
      assert.deepEqual(await launcher.argsOf('open_project'), [
        { project: '/p/Family/Sans.designspace' },
      ]);
    });
  });
  await t.test('project that is no project: the picker\'s error in the status', async () => {
    const start = { action: null, project: '/p/notes.txt' };
    const answers = { pick_project: { error: 'Choose a UFO, a Designspace, or its project folder.' } };
    await withLauncher({ start, answers }, async (launcher) => {
      await launcher.settled();
      assert.equal(await launcher.text('#status'), 'Choose a UFO, a Designspace, or its project folder.');
      assert.equal(await launcher.statusClass(), 'error');
      assert.deepEqual(await launcher.calls('open_project'), []);
    });
  });
  await t.test('a path handed over later opens the same way', async () => {
    const answers = { pick_project: { value: '/p/Later.ufo' } };
    await withLauncher({ answers }, async (launcher) => {
      await launcher.dispatch('desktop-open', '/p/Later.ufo');
      assert.deepEqual(await launcher.argsOf('pick_project'), [{ path: '/p/Later.ufo' }]);
      assert.deepEqual(await launcher.argsOf('open_project'), [{ project: '/p/Later.ufo' }]);
    });
  });
  await t.test('Open Project… shows the panel on load', async () => {
    const start = { action: 'Open Project…', project: null };
    await withLauncher({ start, answers: { pick_project: { value: null } } }, async (launcher) => {
      assert.equal((await launcher.calls('pick_project')).length, 1);
    });
  });
  await t.test('New UFO… shows the save panel on load', async () => {
    const start = { action: 'New UFO…', project: null };
    await withLauncher({ start, answers: { 'dialog.save': { value: null } } }, async (launcher) => {
      assert.deepEqual(await launcher.argsOf('dialog.save'), [
        { title: 'Create UFO', defaultPath: 'NewFamily.ufo' },
      ]);
    });
  });
  await t.test('no request', async () => {
    for (const start of [undefined, { action: null, project: null }]) {
      await withLauncher({ start }, async (launcher) => {
        const acted = (await launcher.calls()).filter((call) =>
          ['open_project', 'pick_project', 'dialog.open', 'dialog.save'].includes(call.key),
        );
        assert.deepEqual(acted, []);
      });
    }
  });
});

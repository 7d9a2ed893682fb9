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

const ALWAYS = ['New Window', 'Keyboard Shortcuts'];
const BUTTONS = [
  'Open Cloud Project…',
  'Open Project…',
  'New UFO…',
  'Import Font…',
  'Check for Updates…',
];
const TWO_RECENT = { recentUfos: JSON.stringify(['/fonts/Sans.ufo', '/fonts/Serif.designspace']) };

const withLauncher = (options, body) => harness.withLauncher(options, body);

test('the enabled list follows the buttons and the recent list, in menu order', async () => {
  const answers = { check_updates: { value: ['0.2.0', ''] }, cloud_projects: { pending: true } };
  await withLauncher({ answers, storage: TWO_RECENT }, async (launcher) => {
    const full = [...ALWAYS, ...BUTTONS, 'Install and Restart…', 'Open Recent…'];
    assert.deepEqual(await launcher.lastMenu(), full);
    for (const args of await launcher.argsOf('update_menu')) assert.deepEqual(args.checked, []);

    // A disabled button leaves the list while it is disabled.
    await launcher.click('#open-cloud');
    assert.deepEqual(
      await launcher.lastMenu(),
      full.filter((label) => label !== 'Open Cloud Project…'),
    );
    await launcher.page.evaluate(() => localStorage.clear());
    await launcher.page.$eval('#install-update', (button) => (button.hidden = true));
    await launcher.settled();
    assert.deepEqual(await launcher.lastMenu(), [...ALWAYS, ...BUTTONS.slice(1)]);
  });
});

test('an enabled list identical to the last one sent is not sent again', async () => {
  await withLauncher({}, async (launcher) => {
    // Start, the background check disabling its button, and enabling it again.
    const menus = await launcher.argsOf('update_menu');
    assert.deepEqual(
      menus.map((menu) => menu.enabled),
      [
        [...ALWAYS, ...BUTTONS],
        [...ALWAYS, ...BUTTONS.slice(0, 4)],
        [...ALWAYS, ...BUTTONS],
      ],
    );
    // Mutations that leave the list as it was: attributes set to what they are, new text.
    await launcher.dispatch('project-closed', null);
    await launcher.page.$eval('#status', (status) => (status.textContent = 'changed'));
    await launcher.page.$eval('#open-project', (button) => (button.disabled = false));
    await launcher.settled();
    assert.equal((await launcher.calls('update_menu')).length, 3);
  });
});

test('a list whose report failed is sent again at the next sync', async () => {
  await withLauncher({ answers: { update_menu: { error: 'menu busy' } } }, async (launcher) => {
    const before = (await launcher.calls('update_menu')).length;
    await launcher.dispatch('project-closed', null);
    assert.equal((await launcher.calls('update_menu')).length, before + 1);

    await launcher.answer('update_menu', [{ value: null }]);
    await launcher.dispatch('project-closed', null);
    assert.equal((await launcher.calls('update_menu')).length, before + 2);
    await launcher.dispatch('project-closed', null);
    assert.equal((await launcher.calls('update_menu')).length, before + 2);
  });
});

test('Open Recent… shows a modal list and empties the menu while it is open', async (t) => {
  const openDialog = async (launcher) => {
    await launcher.dispatch('desktop-menu', 'Open Recent…');
    return launcher.page.evaluate(() => {
      const dialog = document.querySelector('dialog');
      return {
        modal: dialog.matches(':modal'),
        heading: dialog.querySelector('h2').textContent,
        buttons: [...dialog.querySelectorAll('button')].map((button) => button.textContent),
      };
    });
  };

  await t.test('choosing a project', async () => {
    await withLauncher({ storage: TWO_RECENT }, async (launcher) => {
      assert.deepEqual(await openDialog(launcher), {
        modal: true,
        heading: 'Open Recent',
        buttons: [
          'Sans.ufo/fonts/Sans.ufo',
          'Serif.designspace/fonts/Serif.designspace',
          'Cancel',
        ],
      });
      assert.deepEqual(await launcher.lastMenu(), []);
      // Menu choices are ignored while the dialog is open.
      await launcher.dispatch('desktop-menu', 'Open Project…');
      await launcher.dispatch('desktop-menu', 'Open Recent…');
      assert.deepEqual(await launcher.calls('pick_project'), []);
      assert.equal(await launcher.page.$$eval('dialog', (dialogs) => dialogs.length), 1);

      await launcher.click('dialog .recent-project:nth-of-type(2)');
      assert.equal(await launcher.page.$('dialog'), null);
      assert.deepEqual(await launcher.argsOf('open_project'), [
        { project: '/fonts/Serif.designspace' },
      ]);
      assert.ok((await launcher.lastMenu()).includes('Open Recent…'));
    });
  });

  await t.test('Cancel and Escape', async () => {
    await withLauncher({ storage: TWO_RECENT }, async (launcher) => {
      await openDialog(launcher);
      await launcher.click('dialog button:text-is("Cancel")');
      assert.equal(await launcher.page.$('dialog'), null);
      assert.deepEqual(await launcher.lastMenu(), [...ALWAYS, ...BUTTONS, 'Open Recent…']);

      await openDialog(launcher);
      await launcher.page.keyboard.press('Escape');
      await launcher.settled();
      assert.equal(await launcher.page.$('dialog'), null);
      assert.deepEqual(await launcher.calls('open_project'), []);
    });
  });

  await t.test('not offered without recent projects', async () => {
    await withLauncher({}, async (launcher) => {
      await launcher.dispatch('desktop-menu', 'Open Recent…');
      assert.equal(await launcher.page.$('dialog'), null);
    });
  });
});

// [label, the call that shows it was performed, how many such calls there are then].
const PERFORMED = [
  ['Open Cloud Project…', 'cloud_projects', 1],
  ['Open Project…', 'pick_project', 1],
  ['New UFO…', 'dialog.save', 1],
  ['Import Font…', 'dialog.open', 1],
  ['Check for Updates…', 'check_updates', 2],
  ['Install and Restart…', 'install_update', 1],
  ['New Window', 'new_project_window', 1],
];

test('menu labels click their buttons; disabled, hidden and unknown ones do nothing', async (t) => {
  const answers = {
    check_updates: [{ value: ['0.2.0', ''] }, { pending: true }],
    cloud_projects: { pending: true },
    'dialog.open': { value: null },
    'dialog.save': { value: null },
    install_update: { pending: true },
  };
  for (const [label, key, count] of PERFORMED) {
    await t.test(label, async () => {
      await withLauncher({ answers }, async (launcher) => {
        await launcher.dispatch('desktop-menu', label);
        assert.equal((await launcher.calls(key)).length, count);
      });
    });
  }

  await t.test('New Window sends no action and reports a failure', async () => {
    const failing = { new_project_window: { error: 'A project window is required.' } };
    await withLauncher({ answers: failing }, async (launcher) => {
      await launcher.dispatch('desktop-menu', 'New Window');
      assert.deepEqual(await launcher.argsOf('new_project_window'), [{}]);
      assert.equal(await launcher.text('#status'), 'A project window is required.');
    });
  });

  await t.test('not performed', async () => {
    await withLauncher({ answers: { cloud_projects: { pending: true } } }, async (launcher) => {
      const before = (await launcher.calls()).length;
      await launcher.dispatch('desktop-menu', 'Keyboard Shortcuts');
      await launcher.dispatch('desktop-menu', 'Install and Restart…');
      await launcher.dispatch('desktop-menu', 'Open Project...');
      await launcher.dispatch('desktop-menu', null);
      assert.equal((await launcher.calls()).length, before);

      await launcher.dispatch('desktop-menu', 'Open Cloud Project…');
      await launcher.dispatch('desktop-menu', 'Open Cloud Project…');
      assert.equal((await launcher.calls('cloud_projects')).length, 1);
    });
  });
});

test('project-closed restores the page, syncs the menu and performs its detail', async () => {
  await withLauncher({ answers: { pick_project: { value: null } } }, async (launcher) => {
    await launcher.page.evaluate(() => {
      for (const id of ['open-cloud', 'import-project', 'open-project', 'new-project']) {
        document.getElementById(id).disabled = true;
      }
      // Written without a storage event, as by this page while it was hidden.
      localStorage.setItem('recentUfos', JSON.stringify(['/fonts/Closed.ufo']));
    });
    await launcher.settled();
    await launcher.dispatch('project-closed', 'Open Project…');
    const disabled = await launcher.page.$$eval('button', (buttons) =>
      buttons.filter((button) => button.disabled).map((button) => button.id),
    );
    assert.deepEqual(disabled, []);
    assert.deepEqual(await launcher.projectRows('#recent-list'), [
      ['Closed.ufo', '/fonts/Closed.ufo'],
    ]);
    assert.deepEqual(await launcher.lastMenu(), [...ALWAYS, ...BUTTONS, 'Open Recent…']);
    assert.equal((await launcher.calls('pick_project')).length, 1);
  });
});

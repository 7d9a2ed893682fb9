import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness, VERSION } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

async function updateState(launcher) {
  return launcher.page.evaluate(() => ({
    status: document.querySelector('#update-status').textContent,
    checkDisabled: document.querySelector('#check-updates').disabled,
    installHidden: document.querySelector('#install-update').hidden,
    installDisabled: document.querySelector('#install-update').disabled,
  }));
}

const withLauncher = (answers, body) => harness.withLauncher({ answers }, body);

test('the name is shown only for the staging build; the version always', async (t) => {
  for (const [name, shown] of [
    ['kavlo Staging', 'kavlo Staging'],
    ['kavlo', 'kavlo.app'],
    ['kavlo staging', 'kavlo.app'],
  ]) {
    await t.test(name, async () => {
      await withLauncher({ 'app.getName': { value: name } }, async (launcher) => {
        assert.equal(await launcher.text('#app-name'), shown);
        assert.equal(await launcher.text('#version'), VERSION);
      });
    });
  }
  await t.test('failures are silent', async () => {
    const answers = { 'app.getName': { error: 'no name' }, 'app.getVersion': { error: 'none' } };
    await withLauncher(answers, async (launcher) => {
      assert.equal(await launcher.text('h1'), 'kavlo.app ');
      assert.equal(await launcher.text('#status'), '');
    });
  });
});

test('the background check on load is silent unless it finds an update', async (t) => {
  await t.test('nothing new', async () => {
    await withLauncher({}, async (launcher) => {
      assert.equal((await launcher.calls('check_updates')).length, 1);
      assert.deepEqual(await updateState(launcher), {
        status: '',
        checkDisabled: false,
        installHidden: true,
        installDisabled: false,
      });
    });
  });
  await t.test('failure', async () => {
    await withLauncher({ check_updates: { error: 'offline' } }, async (launcher) => {
      assert.equal((await updateState(launcher)).status, '');
    });
  });
  await t.test('an update with notes', async () => {
    const answers = { check_updates: { value: ['0.2.0', 'Faster previews.'] } };
    await withLauncher(answers, async (launcher) => {
      assert.deepEqual(await updateState(launcher), {
        status: 'Version 0.2.0 is available. Faster previews.',
        checkDisabled: false,
        installHidden: false,
        installDisabled: false,
      });
    });
  });
});

test('checking by hand reports every outcome and hides a stale offer', async () => {
  const answers = {
    check_updates: [
      { value: ['0.2.0', ''] },
      { pending: true },
      { error: 'The update server answered 500' },
    ],
  };
  await withLauncher(answers, async (launcher) => {
    assert.equal((await updateState(launcher)).status, 'Version 0.2.0 is available.');

    await launcher.click('#check-updates');
    const check = await launcher.waitForCall('check_updates', 2);
    assert.deepEqual(await updateState(launcher), {
      status: 'Checking for updates…',
      checkDisabled: true,
      installHidden: true,
      installDisabled: false,
    });
    await launcher.settle(check, { value: null });
    assert.equal((await updateState(launcher)).status, 'You have the latest version.');
    // The offer was forgotten with the new check: installing does nothing now.
    await launcher.page.evaluate(() => document.querySelector('#install-update').click());
    await launcher.settled();
    assert.deepEqual(await launcher.calls('install_update'), []);

    await launcher.click('#check-updates');
    assert.equal((await updateState(launcher)).status, 'The update server answered 500');
    assert.equal((await updateState(launcher)).checkDisabled, false);
  });
});

test('installing disables both buttons and reports the outcome', async () => {
  const answers = {
    check_updates: { value: ['0.2.0', 'Notes'] },
    install_update: [{ error: 'Signature does not match' }, { pending: true }],
  };
  await withLauncher(answers, async (launcher) => {
    await launcher.click('#install-update');
    assert.deepEqual(await launcher.argsOf('install_update'), [{ version: '0.2.0' }]);
    assert.deepEqual(await updateState(launcher), {
      status: 'Signature does not match',
      checkDisabled: false,
      installHidden: false,
      installDisabled: false,
    });

    await launcher.click('#install-update');
    const install = await launcher.waitForCall('install_update', 2);
    assert.deepEqual(await updateState(launcher), {
      status: 'Downloading and installing the update…',
      checkDisabled: true,
      installHidden: false,
      installDisabled: true,
    });
    await launcher.settle(install, { value: null });
    assert.equal((await updateState(launcher)).status, 'Restarting…');
    assert.equal((await updateState(launcher)).installDisabled, true);
  });
});

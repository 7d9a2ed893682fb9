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

const PROJECTS = [
  { uid: 'u1', name: 'Grotesk', access: 'owner' },
  { uid: 'u2', name: 'Serif Display', access: 'edit' },
  { uid: 'u3', name: 'Mono', access: 'view' },
];

async function cloudState(launcher) {
  return launcher.page.evaluate(() => ({
    status: document.querySelector('#cloud-status').textContent,
    hidden: document.querySelector('#cloud-projects').hidden,
    expanded: document.querySelector('#open-cloud').getAttribute('aria-expanded'),
    disabled: document.querySelector('#open-cloud').disabled,
    focused: document.activeElement.id || document.activeElement.dataset.uid || null,
    uids: [...document.querySelectorAll('#cloud-list .recent-project')].map((row) => row.dataset.uid),
  }));
}

test('the cloud list loads with its status texts and access labels', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context, { answers: { cloud_projects: { pending: true } } });
  await launcher.click('#open-cloud');
  const listing = await launcher.waitForCall('cloud_projects');
  assert.deepEqual(await cloudState(launcher), {
    status: 'Loading projects. Confirm in your browser if prompted…',
    hidden: false,
    expanded: 'true',
    disabled: true,
    focused: 'cloud-projects',
    uids: [],
  });
  // A second press while loading does not list twice.
  await launcher.page.evaluate(() => document.querySelector('#open-cloud').click());
  await launcher.settled();
  assert.equal((await launcher.calls('cloud_projects')).length, 1);

  await launcher.settle(listing, { value: PROJECTS });
  assert.deepEqual(await cloudState(launcher), {
    status: '',
    hidden: false,
    expanded: 'true',
    disabled: false,
    focused: 'u1',
    uids: ['u1', 'u2', 'u3'],
  });
  assert.deepEqual(await launcher.projectRows('#cloud-list'), [
    ['Grotesk', 'Owner'],
    ['Serif Display', 'Can edit'],
    ['Mono', 'View only'],
  ]);
  assert.deepEqual(launcher.errors, []);
  await context.close();
});

test('an empty or failed listing says so and enables the button again', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context, {
    answers: { cloud_projects: [{ value: [] }, { error: 'Sign-in was cancelled' }, { value: PROJECTS }] },
  });
  await launcher.click('#open-cloud');
  assert.equal((await cloudState(launcher)).status, 'No cloud projects yet.');
  await launcher.click('#open-cloud');
  const failed = await cloudState(launcher);
  assert.equal(failed.status, 'Sign-in was cancelled');
  assert.equal(failed.disabled, false);
  // A new listing replaces whatever the previous one showed.
  await launcher.click('#open-cloud');
  await launcher.click('#open-cloud');
  assert.deepEqual((await cloudState(launcher)).uids, ['u1', 'u2', 'u3']);
  await context.close();
});

test('one cloud project opens at a time; project-closed returns focus to its row', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context, {
    answers: { cloud_projects: { value: PROJECTS }, open_cloud_project: { pending: true } },
  });
  await launcher.click('#open-cloud');
  await launcher.click('[data-uid="u2"]');
  const opening = await launcher.waitForCall('open_cloud_project');
  assert.deepEqual(opening.args, { uid: 'u2' });
  assert.equal((await cloudState(launcher)).status, 'Opening Serif Display…');
  await launcher.click('[data-uid="u3"]');
  assert.equal((await launcher.calls('open_cloud_project')).length, 1);

  await launcher.settle(opening, { value: null });
  assert.equal((await cloudState(launcher)).status, '');

  await launcher.page.focus('#check-updates');
  await launcher.dispatch('project-closed', null);
  assert.equal((await cloudState(launcher)).focused, 'u2');
  // The row is forgotten once it had the focus back.
  await launcher.page.focus('#check-updates');
  await launcher.dispatch('project-closed', null);
  assert.equal((await cloudState(launcher)).focused, 'check-updates');

  // After an opening ends, the next click opens; a failure is shown in the cloud status.
  await launcher.click('[data-uid="u3"]');
  const failing = await launcher.waitForCall('open_cloud_project', 2);
  await launcher.settle(failing, { error: 'Project not found' });
  assert.equal((await cloudState(launcher)).status, 'Project not found');
  await launcher.page.focus('#check-updates');
  await launcher.dispatch('project-closed', null);
  assert.equal((await cloudState(launcher)).focused, 'check-updates');
  await context.close();
});

test('the list shows who is signed in, and signing out ends it', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context, {
    answers: {
      cloud_projects: { value: PROJECTS },
      cloud_account: [
        { value: 'designer' },
        { value: null },
        { value: '' },
        { error: 'Could not load the cloud account (500 Internal Server Error).' },
        { value: 'colleague' },
      ],
      cloud_sign_out: [{ value: null }, { error: 'The cloud service could not be told' }],
    },
  });
  const account = () =>
    launcher.page.evaluate(() => ({
      hidden: document.querySelector('#cloud-account').hidden,
      text: document.querySelector('#cloud-account-name').textContent,
    }));
  await launcher.click('#open-cloud');
  assert.deepEqual(await account(), { hidden: false, text: 'Signed in as designer.' });

  await launcher.click('#cloud-sign-out');
  assert.equal((await launcher.calls('cloud_sign_out')).length, 1);
  assert.equal((await account()).hidden, true);
  const signedOut = await cloudState(launcher);
  assert.equal(signedOut.status, 'Signed out.');
  assert.deepEqual(signedOut.uids, []);
  assert.equal(signedOut.focused, 'open-cloud');

  // With nobody signed in, no account is named; a cloud that cannot name it still offers the
  // sign-out, and the list keeps its own status.
  await launcher.click('#open-cloud');
  assert.equal((await account()).hidden, true);
  await launcher.click('#open-cloud');
  assert.deepEqual(await account(), { hidden: false, text: 'Signed in.' });
  await launcher.click('#open-cloud');
  assert.deepEqual(await account(), {
    hidden: false,
    text: 'Could not load the cloud account (500 Internal Server Error).',
  });
  assert.equal((await cloudState(launcher)).status, '');

  // A sign-out that fails says why, and the rows of the ended session are gone all the same.
  await launcher.click('#open-cloud');
  assert.deepEqual(await account(), { hidden: false, text: 'Signed in as colleague.' });
  await launcher.click('#cloud-sign-out');
  const failed = await cloudState(launcher);
  assert.equal(failed.status, 'The cloud service could not be told');
  assert.deepEqual(failed.uids, []);
  assert.equal((await account()).hidden, true);
  assert.deepEqual(launcher.errors, []);
  await context.close();
});

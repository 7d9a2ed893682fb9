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

// [selector, attributes the element must carry, its own text (null: not checked)].
const ELEMENTS = [
  ['html', { lang: 'en' }, null],
  ['head > meta[charset]', { charset: 'utf-8' }, null],
  ['head > meta[name="viewport"]', { content: 'width=device-width, initial-scale=1' }, null],
  ['head > title', {}, 'kavlo.app'],
  ['main#start-screen', {}, null],
  ['h1 > span#app-name', {}, 'kavlo.app'],
  ['h1 > small#version', {}, VERSION],
  ['#notice > p#status', { role: 'status', 'aria-live': 'polite' }, ''],
  ['#notice > button#forget-recent', { hidden: '' }, 'Remove from Recent Projects'],
  ['#notice > button#dismiss-status', { hidden: '' }, 'Dismiss'],
  ['button#open-project', {}, 'Open Project…'],
  [
    'button#open-cloud',
    { 'aria-controls': 'cloud-projects', 'aria-expanded': 'false' },
    'Open Cloud Project…',
  ],
  [
    'section#cloud-projects',
    { hidden: '', tabindex: '-1', 'aria-labelledby': 'cloud-heading' },
    null,
  ],
  ['#cloud-projects > h2#cloud-heading', {}, 'Cloud Projects'],
  ['#cloud-projects > p#cloud-status', { role: 'status', 'aria-live': 'polite' }, ''],
  ['#cloud-projects > div#cloud-list', {}, ''],
  ['#cloud-projects > p#cloud-account', { hidden: '' }, null],
  ['#cloud-account > span#cloud-account-name', {}, ''],
  ['#cloud-account > button#cloud-sign-out', {}, 'Sign out'],
  ['section#recent-projects', { hidden: '', 'aria-labelledby': 'recent-heading' }, null],
  ['#recent-projects > h2#recent-heading', {}, 'Recent Projects'],
  ['#recent-projects > div#recent-list', {}, ''],
  ['fieldset > legend', {}, 'New UFO'],
  ['fieldset > label > select#charset', {}, null],
  ['#charset > option:nth-child(1)', { value: 'basic-latin' }, 'Basic Latin'],
  ['#charset > option:nth-child(2)', { value: 'blank' }, 'Blank'],
  ['fieldset > button#new-project', {}, 'Create UFO'],
  ['details > summary', {}, 'Import font'],
  [
    'details > p',
    {},
    'Import static OTF or TTF outlines, character mappings and widths into a new UFO. ' +
      'Layout tables, hinting and variation data are outside this import. ' +
      'Single-master .glyphs sources must fit the local UFO editor.',
  ],
  ['details > button#import-project', {}, 'Choose font to import'],
  ['button#check-updates', {}, 'Check for updates'],
  ['button#install-update', { hidden: '' }, 'Install and restart'],
  ['p#update-status', { role: 'status' }, ''],
];

const STYLE_RULES = [
  ['body', 'margin: 0px; font: 15px system-ui, sans-serif; color: rgb(31, 36, 48); background: rgb(246, 246, 246);'],
  ['main', 'max-width: 38rem; margin: 8vh auto; padding: 28px;'],
  ['h1', 'margin: 0px 0px 8px; font-size: 24px;'],
  ['p', 'line-height: 1.5;'],
  [
    'button',
    'margin: 6px 8px 6px 0px; padding: 10px 14px; border: 1px solid rgb(170, 170, 170); ' +
      'border-radius: 7px; background: white; cursor: pointer;',
  ],
  ['button:disabled', 'opacity: 0.5; cursor: default;'],
  [
    '.recent-project',
    'display: block; width: 100%; margin: 4px 0px; text-align: left; overflow-wrap: anywhere;',
  ],
  ['.recent-project small', 'display: block; margin-top: 2px; color: rgb(85, 85, 85);'],
  ['#recent-projects h2, #cloud-projects h2', 'font-size: 16px;'],
  ['#cloud-projects:focus', 'outline: none;'],
  ['#status', 'min-height: 2.5em;'],
  ['#notice', 'position: sticky; top: 0px; z-index: 1; background: rgb(246, 246, 246);'],
  ['.error', 'color: rgb(163, 33, 33);'],
];

test('the document has every element, attribute and text in order', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context);
  const found = await launcher.page.evaluate((elements) => {
    return elements.map(([selector, attributes]) => {
      const element = document.querySelector(selector);
      if (!element) return null;
      const own = {};
      for (const name of Object.keys(attributes)) own[name] = element.getAttribute(name);
      return { attributes: own, text: element.textContent.replace(/\s+/g, ' ').trim() };
    });
  }, ELEMENTS);
  ELEMENTS.forEach(([selector, attributes, text], index) => {
    assert.ok(found[index], `${selector} is missing`);
    assert.deepEqual(found[index].attributes, attributes, selector);
    if (text !== null) assert.equal(found[index].text, text, selector);
  });

  // The elements of the page's main part come in the documented order.
  const order = await launcher.page.$$eval('main > *', (children) =>
    children.map((child) => child.id || child.tagName.toLowerCase()),
  );
  assert.deepEqual(order, [
    'h1',
    'notice',
    'open-project',
    'open-cloud',
    'cloud-projects',
    'recent-projects',
    'fieldset',
    'details',
    'check-updates',
    'install-update',
    'update-status',
  ]);
  assert.equal(await launcher.page.$eval('h1', (h1) => h1.textContent), `kavlo.app ${VERSION}`);
  assert.deepEqual(launcher.errors, []);
  await context.close();
});

test('one style sheet with exactly the page rules', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context);
  const sheets = await launcher.page.evaluate(() => ({
    count: document.styleSheets.length,
    inHead: document.querySelectorAll('head > style').length,
    links: document.querySelectorAll('link[rel~="stylesheet"], [style]').length,
    rules: [...document.styleSheets[0].cssRules].map((rule) => [
      rule.selectorText,
      rule.style.cssText,
    ]),
  }));
  assert.equal(sheets.count, 1);
  assert.equal(sheets.inHead, 1);
  assert.equal(sheets.links, 0);
  assert.deepEqual(sheets.rules, STYLE_RULES);
  await context.close();
});

test('launcher.js is the only script, external and deferred', async () => {
  const context = await harness.newContext();
  const launcher = await harness.open(context);
  const scripts = await launcher.page.$$eval('script', (elements) =>
    elements.map((script) => ({
      src: script.getAttribute('src'),
      defer: script.defer,
      inline: script.textContent.trim() !== '',
    })),
  );
  assert.deepEqual(scripts, [{ src: '/launcher.js', defer: true, inline: false }]);
  const handlers = await launcher.page.evaluate(
    () =>
      [...document.querySelectorAll('*')].filter((element) =>
        [...element.attributes].some((attribute) => attribute.name.startsWith('on')),
      ).length,
  );
  assert.equal(handlers, 0);
  await context.close();
});

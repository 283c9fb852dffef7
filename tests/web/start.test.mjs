// Start-up in a host that shows the page only once it is complete (the Linux editor): the
// theme the host names applies before the first paint, the content stays hidden over the
// ground until the plug-in's information has arrived, and nothing of this happens without
// such a host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, sendReadySequence, calls, PARAM_LIST } from './browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const state = (page) => page.evaluate(() => ({
  theme: document.documentElement.getAttribute('data-bs-theme'),
  starting: document.documentElement.classList.contains('dravelune-starting'),
  shell: getComputedStyle(document.querySelector('.dravelune-shell')).visibility,
  ground: getComputedStyle(document.body).backgroundColor,
  dark: document.plugInfo.dark,
  fonts: getComputedStyle(document.body).fontFamily,
}));

test('the host-named theme applies at once and the content shows only with the information', async () => {
  // Once shown, the page's text has the font lists it has without the host's word.
  const { page: plain } = await openEditor(browser, {});
  const fonts = (await state(plain)).fonts;
  await plain.close();
  assert.match(fonts, /^"Exo 2", system-ui,/);
  for (const [dark, colorScheme, theme, ground] of [
    [2, 'light', 'dark', 'rgb(5, 5, 5)'],
    [1, 'dark', 'light', 'rgb(250, 247, 242)'],
    [0, 'dark', 'dark', 'rgb(5, 5, 5)'],
  ]) {
    const { page } = await openEditor(browser, { colorScheme, frozen: true, initScript: `window.draveluneStart = {dark: ${dark}};` });
    const { fonts: startingFonts, ...starting } = await state(page);
    assert.deepEqual(starting, { theme, starting: true, shell: 'hidden', ground, dark }, `dark ${dark}`);
    assert.equal(startingFonts, '"Exo 2", sans-serif');
    // The parameter list and the values alone do not show it: the information comes last.
    await page.evaluate(calls.samfd(-1, PARAM_LIST));
    await page.evaluate(calls.spvfd(0, 0.3));
    await page.clock.runFor(100);
    assert.equal((await state(page)).starting, true);
    await page.evaluate(calls.samfd(-2, { dark, sidechain: 1, version: '1.0.1' }));
    await page.clock.runFor(100);
    assert.deepEqual(await state(page), { theme, starting: false, shell: 'visible', ground, dark, fonts }, `dark ${dark}`);
    assert.equal(await page.textContent('#sidechain-status'), 'SC OK');
    await page.close();
  }
});

test('a page that hears nothing shows after three seconds', async () => {
  const { page } = await openEditor(browser, { frozen: true, initScript: 'window.draveluneStart = {dark: 2};' });
  await page.clock.runFor(2900);
  assert.equal((await state(page)).starting, true);
  await page.clock.runFor(200);
  assert.equal((await state(page)).shell, 'visible');
  await page.close();
});

test('without the host\'s word the page starts as before', async () => {
  const { page } = await openEditor(browser, { colorScheme: 'light' });
  const start = await state(page);
  assert.equal(start.starting, false);
  assert.equal(start.shell, 'visible');
  assert.equal(start.dark, 0);
  assert.equal(start.theme, 'light');
  await sendReadySequence(page, { dark: 2 });
  assert.equal((await state(page)).theme, 'dark');
  await page.close();
});

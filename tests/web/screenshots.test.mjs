// Screenshots of the editor in its main states, written to the build's test-artifacts folder
// for a person to look at. The tests assert only robust facts: colours sampled at known
// elements.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, sendReadySequence, calls, artifactPath } from './browser.mjs';
import { decodePng, colourDistance } from './png.mjs';

const YELLOW = [255, 205, 67];
const CYAN = [67, 205, 255];
const MAGENTA = [255, 67, 205];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// A plausible spectrum: a music-like slope with a voice band ducked by a few dB.
function spectrumMessage() {
  const freqs = Array.from({ length: 256 }, (_, i) => 20 * Math.pow(1000, i / 255));
  const input = freqs.map((f) => -30 - 9 * Math.log2(f / 100) * (f > 100 ? 1 : -0.3) + 4 * Math.sin(f / 37));
  const gr = freqs.map((f) => 9 * Math.exp(-0.5 * Math.pow(Math.log2(f / 800) / 1.2, 2)));
  const output = input.map((v, i) => v - gr[i]);
  return { fftSize: 8192, freqs, gr, input, output, sampleRate: 48000.0 };
}

async function shot(page, name) {
  const file = artifactPath(name);
  await page.mouse.move(1, 1);
  // CSS transitions (a dialog's fade, a button's hover colour) run on real time, not on the
  // test's clock: let every running one finish so the picture shows the settled page.
  await page.evaluate(() =>
    Promise.all(document.getAnimations()
      .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
      .map((animation) => animation.finished)));
  return decodePng(await page.screenshot({ path: file }));
}

async function centre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

async function colourOf(page, image, selector, dx = 0, dy = 0) {
  const [x, y] = await centre(page, selector);
  return image.at(x + dx, y + dy);
}

async function editor(options = {}, info = {}) {
  const e = await openEditor(browser, options);
  await sendReadySequence(e.page, info);
  await e.page.evaluate(calls.samfd(90, { gr: 6.4, sidechain: 1 }));
  await e.page.evaluate(calls.samfd(200, spectrumMessage()));
  await e.page.clock.runFor(100);
  return e;
}

test('default dark and light themes', async () => {
  for (const [theme, dark, background] of [['dark', 2, [5, 5, 5]], ['light', 1, [250, 247, 242]]]) {
    const { page } = await editor({}, { dark });
    const image = await shot(page, `theme-${theme}-1024x768.png`);
    assert.ok(colourDistance(image.at(3, 384), background) <= 2, `${theme} background`);
    assert.ok(colourDistance(await colourOf(page, image, '.bx-knob-value--action .bx-knob-value__label', 30, 0), YELLOW) <= 2);
    assert.ok(colourDistance(await colourOf(page, image, '#btn-load-preset', 0, -14), CYAN) <= 2);
    assert.ok(colourDistance(await colourOf(page, image, '#btn-bypass', 0, -14), MAGENTA) <= 2);
    await page.close();
  }
});

test('preset dialog and About dialog', async () => {
  const { page } = await editor();
  await page.evaluate(calls.samfd(304, { presets: ['Vocal Duck on BGM', 'Classic Kick-Bass', 'Podcast Voice over Music'].map((name, index) => ({ index, name })) }));
  await page.evaluate(calls.samfd(300, { presets: [{ name: 'My duck', savedAt: '2026-07-01T09:30:00.000Z', values: {} }] }));
  await page.click('#btn-load-preset');
  await page.clock.runFor(500);
  let image = await shot(page, 'preset-dialog-1024x768.png');
  assert.ok(colourDistance(await colourOf(page, image, '#factoryTabBtn', 0, -8), CYAN) <= 2, 'the active tab is cyan');
  await page.click('#presetModal .btn-close');
  await page.clock.runFor(500);
  await page.click('.dravelune-footer__side--left .dravelune-logo-button');
  await page.clock.runFor(500);
  image = await shot(page, 'about-dialog-1024x768.png');
  assert.ok(colourDistance(await colourOf(page, image, '#aboutModalOk', 0, -8), YELLOW) <= 2, 'Ok is a primary button');
  assert.equal(await page.textContent('#about-version'), '1.0.1');
  await page.close();
});

test('bypass on greys everything but Bypass, LOAD and SAVE', async () => {
  const { page } = await editor();
  await page.evaluate(calls.spvfd(13, 1));
  await page.clock.runFor(100);
  const image = await shot(page, 'bypass-on-1024x768.png');
  const box = await colourOf(page, image, '.bx-knob-value--action .bx-knob-value__label', 30, 0);
  assert.ok(Math.max(...box) - Math.min(...box) <= 3, `the Amount box is grey (${box})`);
  assert.ok(colourDistance(await colourOf(page, image, '#btn-bypass', 0, -14), MAGENTA) <= 2);
  assert.ok(colourDistance(await colourOf(page, image, '#btn-save-preset', 0, -14), YELLOW) <= 2);

  // The dialogs' buttons are grey too.
  await page.evaluate(calls.samfd(304, { presets: [{ index: 0, name: 'Classic Kick-Bass' }] }));
  await page.click('#btn-load-preset');
  await page.clock.runFor(1000);
  const dialog = await shot(page, 'bypass-on-preset-dialog-1024x768.png');
  for (const selector of ['#factoryTabBtn', '#factory-preset-list .btn-bx-proof']) {
    const colour = await colourOf(page, dialog, selector, 0, -6);
    assert.ok(Math.max(...colour) - Math.min(...colour) <= 3, `${selector} is grey (${colour})`);
  }
  const filters = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('button')]
    .map((b) => [b.id || b.textContent.trim() || b.className, getComputedStyle(b).filter])));
  for (const [button, filter] of Object.entries(filters)) {
    if (['btn-bypass', 'btn-load-preset', 'btn-save-preset'].includes(button)) assert.equal(filter, 'none', button);
    else if (button !== 'btn-close') assert.equal(filter, 'grayscale(1)', button);
  }
  await page.close();
});

test('narrow editors at 900 and 700 pixels', async () => {
  for (const [width, height] of [[900, 675], [700, 525]]) {
    const { page } = await editor({ width, height });
    const image = await shot(page, `narrow-${width}x${height}.png`);
    assert.equal(image.width, width);
    assert.ok(colourDistance(await colourOf(page, image, '#gr-meter-value', 0, -7), MAGENTA) <= 2);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), width, 'nothing sticks out sideways');
    await page.close();
  }
});

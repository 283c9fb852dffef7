// The page against the real plug-in object, through the relay program: the page the module
// embeds, the ready sequence, parameters both ways, presets, preferences, audio and resizing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pageHtml, controlValue, centreOf, artifactPath } from './browser.mjs';
import { Relay, eventually } from './relay.mjs';

let browser;
let page;
let relay;
const consoleErrors = [];

before(async () => {
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1024, height: 768 });
  await page.emulateMedia({ colorScheme: 'dark' });
  page.on('pageerror', (err) => consoleErrors.push(String(err)));
  page.on('console', (msg) => { if (msg.type() === 'error') consoleErrors.push(msg.text()); });
  relay = new Relay(page);
  await relay.start();
});

after(async () => {
  await relay.stop();
  await browser.close();
});

const params = async () => (await relay.query('params')).normalized;
const near = (a, b) => Math.abs(a - b) < 2e-6;

const CONTROLS = { 0: 'amount', 1: 'range', 2: 'sharpness', 3: 'mix', 4: 'hp-detector', 5: 'lp-detector', 6: 'attack', 7: 'release',
  8: 'auto-time', 9: 'lookahead', 10: 'ms-mode', 11: 'listen-mode', 13: 'btn-bypass' };

async function pageMatchesPlugin() {
  const plugin = await params();
  for (const [index, id] of Object.entries(CONTROLS)) {
    if (!near(await controlValue(page, id), plugin[index])) return false;
  }
  return true;
}

test('opening the editor loads the embedded page and the ready sequence fills every control', async () => {
  relay.send({ type: 'host', paramIdx: 0, value: 0.37 });
  relay.send({ type: 'host', paramIdx: 10, value: 0.5 });
  relay.send({ type: 'open' });
  await eventually(() => relay.loads.length === 1, { what: 'the page load' });
  assert.equal(relay.loads[0], pageHtml(), 'the browser gets the very bytes the build produced');
  await eventually(() => page.evaluate(() => typeof setupReady !== 'undefined' && setupReady && controls.length === 15), { what: 'the controls' });
  await eventually(pageMatchesPlugin, { what: 'the plug-in values on the page' });
  assert.equal(await controlValue(page, 'amount'), 0.37);
  assert.equal(await page.inputValue('#ms-mode'), '1');
  assert.equal(await page.textContent('#about-version'), '1.0.1');
  assert.equal(relay.evals.filter((s) => s.startsWith('SAMFD(-1,')).length, 1, 'one JSREADY, one parameter list');
});

test('dragging Amount changes the plug-in parameter', async () => {
  const knob = await centreOf(page, '#amount');
  await page.mouse.move(knob.x, knob.y);
  await page.mouse.down();
  await page.mouse.move(knob.x, knob.y - 32, { steps: 6 });
  await page.mouse.up();
  const value = await controlValue(page, 'amount');
  assert.ok(Math.abs(value - 0.495) < 1e-9, `page value ${value}`);
  // Amount is a whole-number parameter: the plug-in keeps 49.5 % as 50 %.
  await eventually(async () => (await relay.query('params')).plain[0] === 50, { what: 'Amount in the plug-in' });
});

test('a host-side change moves the knob', async () => {
  relay.send({ type: 'host', paramIdx: 3, value: 0.25 });
  await eventually(async () => near(await controlValue(page, 'mix'), 0.25), { what: 'the Mix knob' });
  assert.equal(await page.inputValue('#mix-val'), '25');
});

test('a user preset with a non-ASCII name is stored in presets.json and listed again', async () => {
  const name = 'Zo\u00eb \u2713 \u65e5\u672c';
  await page.click('#btn-save-preset');
  await page.waitForSelector('#savePresetModal.show');
  await page.fill('#preset-name-input', `  ${name} `);
  await page.click('#btn-confirm-save-preset');
  const file = await eventually(async () => (await relay.query('file', { name: 'presets.json' })).text, { what: 'presets.json' });
  const stored = JSON.parse(file);
  assert.equal(stored.presets[0].name, name);
  assert.ok(near(stored.presets[0].values['0'], await controlValue(page, 'amount')));
  assert.equal(stored.presets[0].values['12'], undefined);
  await page.waitForSelector('#savePresetModal', { state: 'hidden' });
  await page.click('#btn-load-preset');
  await page.waitForSelector('#presetModal.show');
  await page.click('#userTabBtn');
  await eventually(async () => (await page.locator('#preset-list .dravelune-preset-row__name').allTextContents()).includes(name), { what: 'the listed name' });
  await page.click('#presetModal .modal-footer .btn-secondary');
  await page.waitForSelector('#presetModal', { state: 'hidden' });
});

test('a save the plug-in refuses is shown with its reason', async () => {
  await page.click('#btn-save-preset');
  await page.waitForSelector('#savePresetModal.show');
  await page.fill('#preset-name-input', 'x'.repeat(200));
  await page.click('#btn-confirm-save-preset');
  await page.waitForSelector('#preset-status .alert-danger');
  assert.match(await page.textContent('#preset-status'), /128/);
  const stored = JSON.parse((await relay.query('file', { name: 'presets.json' })).text);
  assert.equal(stored.presets.length, 1, 'nothing was added');
  await page.waitForSelector('#savePresetModal', { state: 'hidden' });
});

test('a factory preset moves the knobs', async () => {
  await page.click('#btn-load-preset');
  await page.waitForSelector('#presetModal.show');
  await page.click('#factoryTabBtn');
  const row = page.locator('#factory-preset-list .dravelune-preset-row', { hasText: 'Classic Kick-Bass' });
  await row.locator('button').click();
  await page.waitForSelector('#presetModal', { state: 'hidden' });
  await eventually(async () => (await relay.query('params')).plain[5] === 2000, { what: 'LP Detector 2000 in the plug-in' });
  await eventually(pageMatchesPlugin, { what: 'the preset on the page' });
  assert.equal(await controlValue(page, 'lp-detector'), 0);
});

test('a preferences change is stored and the plug-in information returns it', async () => {
  await page.click('.dravelune-footer__side--left .dravelune-logo-button');
  await page.waitForSelector('#aboutModal.show');
  const infoBefore = relay.evals.filter((s) => s.startsWith('SAMFD(-2,')).length;
  await page.selectOption('#tilt', '-3');
  const file = await eventually(async () => {
    const text = (await relay.query('file', { name: 'preferences.json' })).text;
    return text && JSON.parse(text).tilt === -3 ? text : null;
  }, { what: 'preferences.json' });
  assert.equal(JSON.parse(file).dbRange, -120);
  const info = await eventually(() => relay.evals.slice(0).filter((s) => s.startsWith('SAMFD(-2,')).slice(infoBefore)[0], { what: 'the information' });
  const payload = JSON.parse(Buffer.from(info.match(/"([^"]*)"\)$/)[1], 'base64').toString('utf8'));
  assert.equal(payload.tilt, -3);
  await page.click('#aboutModalOk');
  await page.waitForSelector('#aboutModal', { state: 'hidden' });
  assert.equal(await page.evaluate(() => document.chart.tiltOf('input')), -3);
});

test('with audio running the meter, the badge and the curves move', async () => {
  relay.send({ type: 'host', paramIdx: 5, value: 1 }); // LP back to 20 kHz: the voice key ducks
  relay.send({ type: 'host', paramIdx: 0, value: 1 });
  relay.send({ type: 'audio', on: true });
  await eventually(async () => (await page.textContent('#sidechain-status')) === 'SC OK', { what: 'the sidechain badge' });
  await eventually(() => page.evaluate(() => document.querySelectorAll('#gr-meter .meter-on').length > 0), { what: 'a lit meter segment' });
  await eventually(async () => (await page.textContent('#gr-meter-value')) !== '0.0 dB', { what: 'a gain-reduction peak' });
  await eventually(() => page.evaluate(() => Math.max(...document.chart.currentValues('input')) > -80 &&
    Math.max(...document.chart.currentValues('after')) > -80 && Math.min(...document.chart.currentValues('gr')) < -1), { what: 'the curves' });
  await page.mouse.move(1, 1);
  await page.screenshot({ path: artifactPath('audio-running-1024x768.png') });
  relay.send({ type: 'audio', on: false });
  assert.deepEqual(relay.errors, []);
  assert.deepEqual(consoleErrors, []);
});

test('resizing reaches the plug-in clamped', async () => {
  const handle = await centreOf(page, '.dravelune-resize-handle');
  await page.mouse.move(handle.x, handle.y);
  await page.mouse.down();
  await page.mouse.move(300, 700);
  await page.mouse.up();
  await eventually(async () => (await relay.query('editor')).width === 512, { what: 'the editor width' });
  assert.deepEqual(await relay.query('editor').then((r) => [r.width, r.height]), [512, 384]);
  assert.deepEqual(relay.bounds.at(-1), { type: 'bounds', x: 0, y: 0, width: 512, height: 384 });
  assert.deepEqual(browser.requests, []);
});

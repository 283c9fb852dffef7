// The application script: gain-reduction peak, presets, preferences and theme, the resize
// handle, Auto Time, the page outside the plug-in, and the safety of texts from files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchBrowser, openEditor, sendReadySequence, calls, controlValue, spvfuiSent, taggedMessages, centreOf, settle,
} from './browser.mjs';
import { eventually } from './relay.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function editor(options = {}, info = {}) {
  const e = await openEditor(browser, options);
  await sendReadySequence(e.page, info);
  return e;
}

// Long enough for a dialog to open or close on the page clock: its fade and its backdrop's run
// one after the other (460 ms) when the transitions' own end events do not come first.
const DIALOG_MS = 1000;

const litSegments = (page) => page.evaluate(() => document.querySelectorAll('#gr-meter .meter-on').length);

test('the readout holds the peak; a click resets it and values within 500 ms do not raise it', async () => {
  const { page } = await editor();
  for (const gr of [3.2, 7.9, 1.0]) await page.evaluate(calls.samfd(90, { gr, sidechain: 0 }));
  await page.clock.runFor(20);
  assert.equal(await page.textContent('#gr-meter-value'), '7.9 dB');
  assert.equal(await litSegments(page), 1);
  assert.equal(await page.getAttribute('#gr-meter-value', 'title'), 'Current: 1.0 dB \u00b7 Click to reset peak');

  await page.click('#gr-meter-value');
  assert.equal(await page.textContent('#gr-meter-value'), '0.0 dB');
  assert.match(await page.getAttribute('#gr-meter-value', 'class'), /is-resetting/);
  await page.clock.runFor(200);
  assert.doesNotMatch(await page.getAttribute('#gr-meter-value', 'class'), /is-resetting/);
  await page.evaluate(calls.samfd(90, { gr: 5.0, sidechain: 0 }));
  assert.equal(await page.textContent('#gr-meter-value'), '0.0 dB', 'within 500 ms');
  await page.clock.runFor(310);
  await page.evaluate(calls.samfd(90, { gr: 2.0, sidechain: 1 }));
  assert.equal(await page.textContent('#gr-meter-value'), '2.0 dB', 'after 500 ms');
  assert.equal(await page.textContent('#sidechain-status'), 'SC OK');

  for (const [data, lit] of [[{ gr: 30, sidechain: 1 }, 24], [{ gr: -4, sidechain: 0 }, 0], [{ sidechain: 0 }, 0]]) {
    await page.evaluate(calls.samfd(90, data));
    await page.clock.runFor(20);
    assert.equal(await litSegments(page), lit, JSON.stringify(data));
  }
  assert.equal(await page.textContent('#gr-meter-value'), '30.0 dB');
  assert.equal(await page.textContent('#sidechain-status'), 'No SC');
  assert.equal(await page.evaluate(() => document.body.classList.contains('sidechain-ready')), false);
  await page.close();
});

// The plug-in repeats unchanged values (the runtime message every half second, every value when
// the page shows again): a repeat must leave the document alone, or each one restyles it.
test('a repeated runtime message or parameter value writes nothing into the document', async () => {
  const { page } = await editor();
  const repeats = [
    ['runtime', calls.samfd(90, { gr: 6.3, sidechain: 1 })],
    ['Amount knob', calls.spvfd(0, 0.42)],
    ['Output Gain fader', calls.spvfd(12, 0.75)],
    ['Auto Time switch', calls.spvfd(8, 0)],
    ['Listen Mode', calls.spvfd(11, 0.5)],
  ];
  for (const [what, call] of repeats) {
    await page.evaluate(call);
    await page.clock.runFor(25);
    await page.evaluate(() => {
      window.__mutations = [];
      window.__record = (records) => {
        for (const r of records) window.__mutations.push(`${r.type} ${r.target.id || r.target.parentNode?.id || r.target.nodeName} ${r.attributeName ?? ''}`);
      };
      window.__observer = new MutationObserver(window.__record);
      window.__observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await page.evaluate(call);
    await page.clock.runFor(25);
    const mutations = await page.evaluate(() => {
      window.__record(window.__observer.takeRecords());
      window.__observer.disconnect();
      return window.__mutations;
    });
    assert.deepEqual(mutations, [], what);
  }
  assert.equal(await litSegments(page), 6, 'the first copy was shown');
  assert.equal(await page.textContent('#sidechain-status'), 'SC OK');
  await page.close();
});

test('information messages between runtime messages leave the meter and the chart alone', async () => {
  const { page } = await editor();
  await page.clock.runFor(1000);
  const info = { buildDate: 'Jul 27 2026', copyright: '(c) 2026 Brenix Audio', dark: 2, dbRange: -120, height: 768, manufacturer: 'Brenix',
    name: 'BrenixDravelune', numChans: 2, runtimeContract: 'dravelune-mvp-v1', sampleRate: 48000.0, schemaVersion: 2, sidechain: 1, tilt: 0.0,
    trackname: '', version: '1.0.1', width: 1024 };
  await page.evaluate(() => {
    const chart = document.chart;
    window.__chartWork = { resize: 0, drawGrid: 0 };
    for (const name of ['resize', 'drawGrid']) {
      const original = chart[name].bind(chart);
      chart[name] = (...args) => { window.__chartWork[name]++; return original(...args); };
    }
  });
  for (let round = 0; round < 10; round++) {
    await page.evaluate(calls.samfd(90, { gr: 14.2, sidechain: 1 }));
    await page.clock.runFor(25);
    assert.equal(await litSegments(page), 14, `round ${round}, after the runtime message`);
    await page.evaluate(calls.samfd(-2, info));
    await page.clock.runFor(25);
    assert.equal(await litSegments(page), 14, `round ${round}, after the information`);
  }
  assert.equal(await page.textContent('#gr-meter-value'), '14.2 dB');
  assert.deepEqual(await page.evaluate(() => window.__chartWork), { resize: 0, drawGrid: 0 }, 'the chart is neither resized nor redrawn');
  await page.evaluate(calls.samfd(-2, { ...info, dbRange: -90 }));
  assert.deepEqual(await page.evaluate(() => window.__chartWork), { resize: 1, drawGrid: 1 }, 'a new floor is drawn');
  assert.equal(await litSegments(page), 14);
  await page.close();
});

test('a new size redraws the meter with its current value', async () => {
  const { page } = await editor();
  await page.evaluate(calls.samfd(90, { gr: 10, sidechain: 1 }));
  await page.clock.runFor(25);
  assert.equal(await litSegments(page), 10);
  // Observed after the meter's own observer, whose turn comes first: once this one has seen
  // the new size, the meter has too.
  await page.evaluate(() => new Promise((resolve) => {
    window.__meterSizes = [];
    new ResizeObserver((entries) => {
      window.__meterSizes.push(entries[0].contentRect.height);
      resolve();
    }).observe(document.getElementById('gr-meter'));
  }));
  await page.setViewportSize({ width: 900, height: 675 });
  await eventually(() => page.evaluate(() => window.__meterSizes.length >= 2), { what: 'the meter\'s new size' });
  await page.clock.runFor(25);
  assert.equal(await litSegments(page), 10);
  await page.close();
});

test('the preset dialog asks for both lists on every opening and keeps the chosen tab', async () => {
  const { page, sent } = await editor();
  sent.length = 0;
  for (let opening = 1; opening <= 2; opening++) {
    await page.click('#btn-load-preset');
    await page.clock.runFor(DIALOG_MS);
    await settle(page);
    assert.ok(await page.isVisible('#presetModal'));
    const tags = taggedMessages(sent).map((m) => m.tag);
    assert.ok(tags.filter((t) => t === 300).length >= opening && tags.filter((t) => t === 304).length >= opening, `${tags}`);
    if (opening === 1) await page.click('#userTabBtn');
    await page.click('#presetModal .modal-footer .btn-secondary');
    await page.clock.runFor(DIALOG_MS);
  }
  assert.match(await page.getAttribute('#userTabBtn', 'class'), /active/);
  await page.evaluate(calls.samfd(300, { presets: [], runtimeContract: 'dravelune-mvp-v1', schemaVersion: 1 }));
  await page.evaluate(calls.samfd(304, { presets: [] }));
  await page.click('#btn-load-preset');
  await page.clock.runFor(DIALOG_MS);
  assert.equal(await page.textContent('#preset-list'), 'Nessun preset salvato.');
  assert.equal(await page.textContent('#factory-preset-list'), 'Nessun preset di fabbrica disponibile.');
  await page.close();
});

test('a padded name is saved trimmed with the time and the value of every control but Output Gain', async () => {
  const { page, sent } = await editor();
  await page.evaluate(calls.spvfd(0, 0.5));
  await page.click('#btn-save-preset');
  await page.clock.runFor(DIALOG_MS);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'preset-name-input');
  await page.click('#btn-confirm-save-preset');
  await settle(page);
  assert.equal(taggedMessages(sent, 301).length, 0, 'an empty name sends nothing');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'preset-name-input');
  await page.fill('#preset-name-input', '   Vocal duck  ');
  await page.click('#btn-confirm-save-preset');
  await settle(page);
  const [save] = taggedMessages(sent, 301);
  assert.equal(save.ctrlTag, -1);
  const data = JSON.parse(save.text);
  assert.deepEqual(Object.keys(data), ['name', 'savedAt', 'values']);
  assert.equal(data.name, 'Vocal duck');
  assert.match(data.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(Object.keys(data.values).map(Number).sort((a, b) => a - b), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13]);
  assert.equal(data.values['0'], 0.5);
  await page.close();
});

test('loading a user preset sends its values, moves the page controls and leaves Output Gain alone', async () => {
  const { page, sent } = await editor();
  await page.evaluate(calls.samfd(300, { presets: [{ name: 'Half', savedAt: '2026-07-01T10:00:00.000Z', values: { 0: 0.5, 13: 1, x: 2 } }] }));
  await page.click('#btn-load-preset');
  await page.clock.runFor(DIALOG_MS);
  await page.click('#userTabBtn');
  await page.clock.runFor(DIALOG_MS);
  sent.length = 0;
  await page.click('#preset-list .btn-bx-proof');
  await settle(page);
  assert.deepEqual(spvfuiSent(sent).map((m) => [m.paramIdx, m.value]), [[0, 0.5], [13, 1]]);
  assert.equal(await controlValue(page, 'amount'), 0.5);
  assert.equal(await page.evaluate(() => document.body.classList.contains('bypass-on')), true);
  sent.length = 0;
  await page.clock.runFor(DIALOG_MS);
  await page.click('#btn-load-preset');
  await page.clock.runFor(DIALOG_MS);
  await page.click('#preset-list .btn-outline-secondary');
  await settle(page);
  assert.deepEqual(taggedMessages(sent, 302).map((m) => JSON.parse(m.text)), [{ name: 'Half' }]);
  assert.ok(await page.isVisible('#presetModal'), 'the dialog stays open after a delete');
  await page.close();
});

test('choosing Dark on a light system turns the page dark and sends 999; Auto follows the system', async () => {
  const { page, sent } = await editor({ colorScheme: 'light' }, { dark: 0 });
  assert.equal(await page.getAttribute('html', 'data-bs-theme'), 'light');
  await page.click('.dravelune-footer__side--left .dravelune-logo-button');
  await page.clock.runFor(DIALOG_MS);
  assert.equal(await page.inputValue('#dark'), '0');
  assert.equal(await page.inputValue('#dbRange'), '-120');
  await page.selectOption('#dark', '2');
  await settle(page);
  assert.equal(await page.getAttribute('html', 'data-bs-theme'), 'dark');
  assert.deepEqual(taggedMessages(sent, 999).map((m) => JSON.parse(m.text)), [{ dark: 2, tilt: 0, dbRange: -120 }]);
  await page.selectOption('#dark', '0');
  assert.equal(await page.getAttribute('html', 'data-bs-theme'), 'light');
  // The page hears of the system's change at its next rendering update, which the page clock
  // does not drive.
  await page.emulateMedia({ colorScheme: 'dark' });
  await eventually(async () => (await page.getAttribute('html', 'data-bs-theme')) === 'dark', { what: 'the system\'s dark theme' });
  await page.selectOption('#tilt', '-4.5');
  await settle(page);
  assert.deepEqual(JSON.parse(taggedMessages(sent, 999).at(-1).text), { dark: 0, tilt: -4.5, dbRange: -120 });
  // A floor the list does not offer stays the floor when another preference changes.
  await page.evaluate(calls.samfd(-2, { dark: 0, tilt: -4.5, dbRange: -100 }));
  await page.click('#aboutModalOk');
  await page.clock.runFor(DIALOG_MS);
  await page.click('.dravelune-footer__side--left .dravelune-logo-button');
  await page.clock.runFor(DIALOG_MS);
  await page.selectOption('#tilt', '-3');
  await settle(page);
  assert.deepEqual(JSON.parse(taggedMessages(sent, 999).at(-1).text), { dark: 0, tilt: -3, dbRange: -100 });
  await page.press('#tilt', 'Enter');
  await page.clock.runFor(DIALOG_MS);
  assert.equal(await page.isVisible('#aboutModal'), false, 'Enter closes the dialog; the form does not submit');
  assert.equal(page.url(), 'about:blank');
  await page.close();
});

test('a refused save and a kept backup are shown as text over the page and in the list', async () => {
  const { page } = await editor();
  await page.click('#btn-save-preset');
  await page.clock.runFor(DIALOG_MS);
  await page.fill('#preset-name-input', 'A');
  await page.click('#btn-confirm-save-preset');
  await page.clock.runFor(DIALOG_MS);
  const refusal = 'Preset names can have at most 128 characters; <b>nothing</b> was saved.';
  await page.evaluate(calls.samfd(300, { error: { code: 'nameTooLong', message: refusal }, presets: [] }));
  assert.equal(await page.textContent('#preset-status'), refusal);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#preset-status b').length), 0);
  await page.clock.runFor(8100);
  assert.equal(await page.isVisible('#preset-status'), false, 'it goes away');
  await page.evaluate(calls.samfd(300, { error: { code: 'nameTooLong', message: refusal }, presets: [] }));
  assert.equal(await page.isVisible('#preset-status'), false, 'the same problem again, unasked, stays quiet');
  const notice = 'presets.json was damaged; it was kept as presets.json.bak-1 and a new list was started.';
  await page.evaluate(calls.samfd(300, { notice: { backup: 'x', code: 'damagedFileKept', message: notice }, presets: [{ name: 'B', values: {} }] }));
  assert.equal(await page.textContent('#preset-status'), notice);
  await page.click('#btn-load-preset');
  await page.clock.runFor(DIALOG_MS);
  await page.click('#userTabBtn');
  await page.clock.runFor(DIALOG_MS);
  assert.deepEqual(await page.locator('#preset-list .alert').allTextContents(), [notice]);
  assert.deepEqual(await page.locator('#preset-list .dravelune-preset-row__name').allTextContents(), ['B']);
  await page.close();
});

test('the resize handle asks for sizes within half and twice the editor, keeping its ratio', async () => {
  const { page, sent } = await editor();
  const handle = await centreOf(page, '.dravelune-resize-handle');
  await page.mouse.move(handle.x, handle.y);
  await page.mouse.down();
  for (const x of [300, 800, 2500]) await page.mouse.move(x, 700);
  await page.mouse.up();
  await page.mouse.move(600, 600);
  await settle(page);
  assert.deepEqual(taggedMessages(sent, -99).map((m) => JSON.parse(m.text)), [
    { x: 512, y: 384 }, { x: 800, y: 600 }, { x: 2048, y: 1536 },
  ]);
  await page.close();
});

test('with Auto Time on, Attack and Release take no input but follow the plug-in', async () => {
  const { page, sent } = await editor();
  sent.length = 0;
  const attack = await centreOf(page, '#attack');
  await page.mouse.move(attack.x, attack.y);
  await page.mouse.down();
  await page.mouse.move(attack.x, attack.y - 40, { steps: 4 });
  await page.mouse.up();
  await page.mouse.wheel(0, -300);
  await page.mouse.dblclick(attack.x, attack.y);
  await page.fill('#release-val', '500', { force: true }).catch(() => {});
  await page.press('#release-val', 'Enter').catch(() => {});
  await page.clock.runFor(50);
  assert.deepEqual(spvfuiSent(sent).filter((m) => m.paramIdx === 6 || m.paramIdx === 7), []);
  await page.evaluate(calls.spvfd(6, 0.25));
  assert.equal(await controlValue(page, 'attack'), 0.25);
  assert.equal(await page.inputValue('#attack-val'), '50');
  await page.click('#auto-time');
  assert.equal(await page.evaluate(() => document.querySelector('#attack').closest('.dravelune-knob-stage').classList.contains('disabled')), false);
  await page.fill('#release-val', '500');
  await page.press('#release-val', 'Enter');
  await settle(page);
  assert.equal(spvfuiSent(sent, 7).length, 1);
  await page.close();
});

test('outside the plug-in the page sets itself up once and simulates a spectrum', async () => {
  const { page, sent, blocked } = await openEditor(browser, {
    plugin: false,
    // Counted at dispatch: loading the HTML text erases listeners added before it.
    initScript: () => {
      window.__setups = 0;
      window.dispatchEvent = function (event) {
        if (event.type === 'ControlSetup') window.__setups++;
        return EventTarget.prototype.dispatchEvent.call(this, event);
      };
    },
  });
  await page.clock.runFor(500);
  const state = await page.evaluate(() => ({
    setups: window.__setups,
    controls: controls.length,
    input: document.chart.layers.get('input').points.length,
    level: document.chart.currentValues('input').reduce((a, b) => a + b, 0) / 256,
    gr: Math.min(...document.chart.currentValues('gr')),
    after: document.chart.layers.get('after').points.length,
  }));
  assert.equal(state.setups, 1);
  assert.equal(state.controls, 15);
  assert.equal(state.input, 256);
  assert.ok(state.level > -96 && state.level < -84, `mean input ${state.level}`);
  assert.ok(state.gr < -5 && state.gr >= -14, `deepest gain reduction ${state.gr}`);
  assert.equal(state.after, 8192, 'no output curve');
  assert.deepEqual(sent, []);
  assert.deepEqual(blocked, []);
  await page.close();
});

test('texts from files and the host are shown as text', async () => {
  const { page, blocked, consoleErrors } = await editor({}, { version: '<b>1</b>', copyright: '<img src=x onerror=alert(2)>' });
  let dialogs = 0;
  page.on('dialog', (d) => { dialogs++; d.dismiss(); });
  const evil = '<img src=x onerror=alert(1)>';
  await page.evaluate(calls.samfd(300, { presets: [{ name: evil, savedAt: evil, values: {} }] }));
  await page.click('#btn-load-preset');
  await page.clock.runFor(DIALOG_MS);
  await page.click('#userTabBtn');
  await page.clock.runFor(DIALOG_MS);
  assert.equal(await page.locator('#preset-list .dravelune-preset-row__name').textContent(), evil);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#preset-list img, #about-copyright img, #about-version b').length), 0);
  assert.equal(await page.textContent('#about-copyright'), '<img src=x onerror=alert(2)>');
  await page.clock.runFor(100);
  assert.equal(dialogs, 0);
  assert.deepEqual(blocked, []);
  assert.deepEqual(consoleErrors, []);
  await page.close();
});

test('names with quotes, backslashes, </script>, U+2028, U+2029 and non-ASCII letters round-trip', async () => {
  const names = ['say "hi" \\ back\\slash', 'end </script><script>alert(1)</script>', 'line\u2028para\u2029end', 'Zo\u00eb \u2713 \u65e5\u672c'];
  const { page, sent } = await editor();
  for (const name of names) {
    sent.length = 0;
    await page.click('#btn-save-preset');
    await page.clock.runFor(DIALOG_MS);
    await page.fill('#preset-name-input', name);
    await page.click('#btn-confirm-save-preset');
    await page.clock.runFor(DIALOG_MS);
    await settle(page);
    const [save] = taggedMessages(sent, 301);
    assert.equal(JSON.parse(save.text).name, name);
  }
  await page.evaluate(calls.samfd(300, { presets: names.map((name) => ({ name, savedAt: '2026-07-01T10:00:00.000Z', values: {} })) }));
  await page.click('#btn-load-preset');
  await page.clock.runFor(DIALOG_MS);
  await page.click('#userTabBtn');
  await page.clock.runFor(DIALOG_MS);
  assert.deepEqual(await page.locator('#preset-list .dravelune-preset-row__name').allTextContents(), names);
  await page.close();
});

test('the About link asks for a new window and the page stays', async () => {
  const { page } = await editor();
  await page.click('.dravelune-footer__side--right .dravelune-logo-button');
  await page.clock.runFor(DIALOG_MS);
  const link = page.locator('#aboutModal a');
  const href = await link.getAttribute('href');
  assert.match(href, /^https:\/\//);
  const requests = browser.requests.length;
  const [popup] = await Promise.all([page.waitForEvent('popup'), link.click()]);
  await popup.waitForLoadState().catch(() => {});
  assert.ok(browser.requests.slice(requests).includes(href), 'the popup asked for the address');
  assert.equal(await popup.evaluate(() => window.opener), null);
  assert.equal(page.url(), 'about:blank');
  assert.ok(await page.isVisible('#spectrum-chart'));
  await popup.close();
  await page.close();
});

// The control library: drag gearing and threshold, wheel, typed values, double click, values
// from the plug-in during a drag, the segment meter and switches.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, sendReadySequence, calls, controlValue, spvfuiSent, centreOf } from './browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function editor() {
  const editor = await openEditor(browser);
  await sendReadySequence(editor.page);
  editor.sent.length = 0;
  return editor;
}

const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} != ${expected}`);

test('a full-height upward drag at gearing 2 moves 0.25, with Shift 0.0625, one SPVFUI per frame', async () => {
  for (const [shift, expected] of [[false, 0.25], [true, 0.0625]]) {
    const { page, sent } = await editor();
    const knob = await centreOf(page, '#sharpness');
    assert.equal(knob.height, 64);
    if (shift) await page.keyboard.down('Shift');
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.down();
    await page.mouse.move(knob.x, knob.y - knob.height, { steps: 8 });
    await page.clock.runFor(20);
    await page.mouse.up();
    if (shift) await page.keyboard.up('Shift');
    near(await controlValue(page, 'sharpness'), 0.3 + expected, `drag with shift ${shift}`);
    const sends = spvfuiSent(sent, 2);
    assert.equal(sends.length, 1, 'eight moves inside one animation frame send once');
    near(sends[0].value, 0.3 + expected, 'the value sent');
    await page.close();
  }
});

test('one wheel notch moves a knob by 0.025', async () => {
  const { page, sent } = await editor();
  const knob = await centreOf(page, '#amount');
  await page.mouse.move(knob.x, knob.y);
  await page.mouse.wheel(0, 100);
  await page.clock.runFor(20);
  near(await controlValue(page, 'amount'), 0.975, 'after one notch down');
  assert.deepEqual(spvfuiSent(sent, 0).map((m) => m.value), [0.975]);
  await page.close();
});

test('moves below a quarter step change nothing when slow, and the same distance at once does', async () => {
  for (const [steps, changes] of [[20, false], [1, true]]) {
    const { page } = await editor();
    await page.evaluate(calls.spvfd(0, 0.5));
    const knob = await centreOf(page, '#amount');
    await page.keyboard.down('Shift'); // gearing 8: one pixel is 0.00098, a quarter step 0.0025
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.down();
    await page.mouse.move(knob.x, knob.y - 20, { steps });
    await page.clock.runFor(20);
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const value = await controlValue(page, 'amount');
    if (changes) near(value, 0.5 + (20 / 64) * 0.5 / 8, 'one fast move');
    else assert.equal(value, 0.5, 'slow moves');
    await page.close();
  }
});

test('a value from the plug-in during a drag is ignored; after release it applies', async () => {
  const { page } = await editor();
  const knob = await centreOf(page, '#mix');
  await page.mouse.move(knob.x, knob.y);
  await page.mouse.down();
  await page.mouse.move(knob.x, knob.y + 32, { steps: 4 });
  await page.evaluate(calls.spvfd(3, 0.1));
  near(await controlValue(page, 'mix'), 0.875, 'held by the user');
  await page.mouse.up();
  await page.evaluate(calls.spvfd(3, 0.1));
  near(await controlValue(page, 'mix'), 0.1, 'released');
  await page.close();
});

test('typed values are clamped; an emptied field sets the minimum', async () => {
  const table = [
    { field: '#amount-val', start: [0, 0.5], type: '150', param: 0, value: 1, shown: '100' },
    { field: '#hp-detector-val', start: [4, 0.5], type: '', param: 4, value: 0, shown: '20' },
  ];
  for (const row of table) {
    const { page, sent } = await editor();
    await page.evaluate(calls.spvfd(...row.start));
    await page.fill(row.field, row.type);
    await page.press(row.field, 'Enter');
    assert.deepEqual(spvfuiSent(sent, row.param).map((m) => m.value), [row.value]);
    assert.equal(await page.inputValue(row.field), row.shown);
    await page.close();
  }
});

test('a double click sends the default', async () => {
  const { page, sent } = await editor();
  await page.evaluate(calls.spvfd(0, 0.5));
  await page.dblclick('#amount');
  const sends = spvfuiSent(sent, 0);
  assert.equal(sends.at(-1).value, 1);
  assert.equal(await page.inputValue('#amount-val'), '100');
  await page.close();
});

test('the gain-reduction meter lights the segments from 1 up to the floored value', async () => {
  const { page } = await editor();
  for (const [value, lit] of [[6.7, [1, 2, 3, 4, 5, 6]], [0, []], [24, Array.from({ length: 24 }, (_, i) => i + 1)]]) {
    await page.evaluate((v) => GetControlById('gr-meter').setValue(v), value);
    await page.clock.runFor(20);
    const segments = await page.evaluate(() => [...document.querySelectorAll('#gr-meter .meter-on')].map((s) => Number(s.dataset.value)));
    assert.deepEqual(segments, lit, `meter at ${value}`);
  }
  await page.close();
});

test('a switch clicked twice and then double-clicked ends at its default', async () => {
  const { page, sent } = await editor();
  await page.evaluate(calls.spvfd(9, 1));
  assert.equal(await page.getAttribute('#lookahead', 'class').then((c) => c.includes(' on')), true);
  await page.dblclick('#lookahead'); // click, click, dblclick
  assert.equal(await controlValue(page, 'lookahead'), 0);
  assert.deepEqual(spvfuiSent(sent, 9).map((m) => m.value), [0, 1, 0]);
  assert.equal(await page.getAttribute('#lookahead', 'class').then((c) => c.includes(' on')), false);
  await page.close();
});

test('a list sends the chosen option and shows values from the plug-in', async () => {
  const { page, sent } = await editor();
  await page.selectOption('#listen-mode', '2');
  assert.deepEqual(spvfuiSent(sent, 11).map((m) => m.value), [1]);
  await page.evaluate(calls.spvfd(10, 0.5));
  assert.equal(await page.inputValue('#ms-mode'), '1');
  assert.equal(spvfuiSent(sent, 10).length, 0, 'values from the plug-in are not echoed');
  await page.close();
});

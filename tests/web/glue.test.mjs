// The message glue: hold-back until the parameter list, what changes nothing, one set of
// controls, the right-click table and the ready message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, sendReadySequence, calls, controlValue, PARAM_LIST } from './browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const snapshot = (page) => page.evaluate(() => ({
  values: controls.map((c) => [c.getDomElement().id, c.getValue()]),
  texts: [...document.querySelectorAll('#gr-meter-value, #sidechain-status, input, select')].map((e) => e.value ?? e.textContent),
  lit: document.querySelectorAll('.meter-on').length,
}));

test('values sent before the parameter list are replayed after it, not overwritten by its defaults', async () => {
  const { page } = await openEditor(browser);
  await page.evaluate(calls.spvfd(0, 0.25));
  await page.evaluate(calls.spvfd(8, 0));
  await page.evaluate(calls.spvfd(0, 0.75));
  await page.evaluate(calls.samfd(90, { gr: 5.0, sidechain: 1 }));
  assert.equal(await page.evaluate(() => controls.length), 0, 'no controls before the list');
  assert.equal(await page.textContent('#sidechain-status'), 'No SC', 'events wait too');
  await page.evaluate(calls.samfd(-1, PARAM_LIST));
  assert.equal(await controlValue(page, 'amount'), 0.75);
  assert.equal(await controlValue(page, 'auto-time'), 0);
  assert.equal(await page.textContent('#sidechain-status'), 'SC OK');
  await page.close();
});

test('Output Gain and the level-meter tags change nothing', async () => {
  const { page, consoleErrors } = await openEditor(browser);
  await sendReadySequence(page);
  await page.clock.runFor(50);
  const before = await snapshot(page);
  await page.evaluate(calls.spvfd(12, 0.9));
  for (const tag of [101, 102, 103, 104]) await page.evaluate(calls.scvfd(tag, -3.5));
  await page.clock.runFor(50);
  assert.deepEqual(await snapshot(page), before);
  assert.deepEqual(consoleErrors, []);
  await page.close();
});

test('a second parameter list makes no second set of controls and resets to the defaults', async () => {
  const { page } = await openEditor(browser);
  await sendReadySequence(page);
  const count = await page.evaluate(() => controls.length);
  assert.equal(count, 15, 'the chart, the meter, eight knobs, three switches and two lists');
  await page.evaluate(calls.spvfd(0, 0.5));
  await page.evaluate(calls.samfd(-1, PARAM_LIST));
  assert.equal(await page.evaluate(() => controls.length), count);
  assert.equal(await page.evaluate(() => new Set(controls.map((c) => c.getDomElement().id)).size), count);
  assert.equal(await controlValue(page, 'amount'), 1);
  await page.close();
});

test('a right click asks for the host menu on parameter controls only', async () => {
  const { page, sent } = await openEditor(browser);
  await sendReadySequence(page);
  const table = [
    ['#amount', 0],
    ['#auto-time .bx-toggle-btn__name', 8],
    ['#btn-bypass .dravelune-btn-label', 13],
    ['#ms-mode', 10],
    ['#amount-val', null],
    ['#spectrum-chart', null],
    ['#gr-meter', null],
    ['.dravelune-control-group__desc', null],
    ['body', null],
  ];
  for (const [selector, index] of table) {
    sent.length = 0;
    const box = await page.locator(selector).first().boundingBox();
    const x = selector === 'body' ? 2 : Math.round(box.x + box.width / 2);
    const y = selector === 'body' ? 440 : Math.round(box.y + box.height / 2);
    await page.mouse.click(x, y, { button: 'right' });
    await page.evaluate(() => 0); // the page's messages before it have arrived
    const menus = sent.filter((m) => m.msg === 'CTXMFUI');
    if (index === null) assert.equal(menus.length, 0, selector);
    else assert.deepEqual(menus, [{ msg: 'CTXMFUI', paramIdx: index, x, y, dpr: 1, ctrlTag: -1 }], selector);
  }
  await page.close();
});

test('the page says JSREADY once per load', async () => {
  const { page, sent } = await openEditor(browser);
  await page.clock.runFor(1000);
  await sendReadySequence(page);
  await page.clock.runFor(1000);
  assert.equal(sent.filter((m) => m.msg === 'JSREADY').length, 1);
  assert.equal(sent[0].msg, 'JSREADY');
  await page.close();
});

test('payloads that are not base64 or not JSON are dropped quietly', async () => {
  const { page, consoleErrors } = await openEditor(browser);
  await sendReadySequence(page);
  await page.evaluate('SAMFD(90, 5, "%%%%")');
  await page.evaluate(`SAMFD(90, 5, "${Buffer.from('{"gr":').toString('base64')}")`);
  await page.evaluate(`SAMFD(-2, 5, "${Buffer.from([0xff, 0xfe, 0x7b]).toString('base64')}")`);
  assert.equal(await page.textContent('#gr-meter-value'), '0.0 dB');
  assert.deepEqual(consoleErrors, []);
  await page.close();
});

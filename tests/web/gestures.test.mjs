// What the plug-in hears of each gesture on the page: a drag is framed by BPCFUI and EPCFUI
// with its last value before the end; every other change is a lone SPVFUI.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, sendReadySequence, calls, centreOf, settle } from './browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// "B0 S0=0.975 E0": begin, value, end, in the order they were posted.
function heard(sent) {
  return sent
    .filter((m) => ['BPCFUI', 'SPVFUI', 'EPCFUI'].includes(m.msg))
    .map((m) => (m.msg === 'SPVFUI' ? `S${m.paramIdx}=${m.value.toFixed(3)}` : `${m.msg[0]}${m.paramIdx}`))
    .join(' ');
}

async function drag(page, selector, moves, { button = 'left', frames = false } = {}) {
  const knob = await centreOf(page, selector);
  await page.mouse.move(knob.x, knob.y);
  await page.mouse.down({ button });
  for (const dy of moves) {
    await page.mouse.move(knob.x, knob.y + dy);
    if (frames) await page.clock.runFor(20);
  }
  await page.mouse.up({ button });
}

test('each gesture reaches the plug-in as a framed drag or a lone value', async () => {
  const rows = [
    {
      gesture: 'a drag released inside one frame: its value goes out before its end',
      act: (page) => drag(page, '#amount', [32]),
      heard: 'B0 S0=0.875 E0',
    },
    {
      gesture: 'a drag over several frames: one value per frame',
      start: [[0, 0.5]],
      act: (page) => drag(page, '#amount', [-16, -32], { frames: true }),
      heard: 'B0 S0=0.563 S0=0.625 E0',
    },
    { gesture: 'a press without a move', act: (page) => drag(page, '#amount', []), heard: 'B0 E0' },
    { gesture: 'a right-button press is no drag', act: (page) => drag(page, '#amount', [-32], { button: 'right' }), heard: '' },
    {
      gesture: 'a wheel step',
      act: async (page) => {
        const knob = await centreOf(page, '#amount');
        await page.mouse.move(knob.x, knob.y);
        await page.mouse.wheel(0, 100);
      },
      heard: 'S0=0.975',
    },
    { gesture: 'a double click', start: [[0, 0.5]], act: (page) => page.dblclick('#amount'), heard: 'B0 E0 B0 E0 S0=1.000' },
    {
      gesture: 'a typed value',
      act: async (page) => {
        await page.fill('#amount-val', '40');
        await page.press('#amount-val', 'Enter');
      },
      heard: 'S0=0.400',
    },
    { gesture: 'a switch', act: (page) => page.click('#lookahead'), heard: 'S9=1.000' },
    { gesture: 'a list choice', act: (page) => page.selectOption('#listen-mode', '2'), heard: 'S11=1.000' },
    { gesture: 'a drag on a control Auto Time disables', act: (page) => drag(page, '#attack', [-32]), heard: '' },
    {
      gesture: 'Auto Time turned on by the host during a drag: the release still ends it',
      start: [[8, 0]],
      act: async (page) => {
        const knob = await centreOf(page, '#attack');
        await page.mouse.move(knob.x, knob.y);
        await page.mouse.down();
        await page.mouse.move(knob.x, knob.y - 32);
        await page.clock.runFor(20);
        await page.evaluate(calls.spvfd(8, 1));
        await page.mouse.up();
      },
      heard: 'B6 S6=0.165 E6',
    },
  ];
  for (const row of rows) {
    const { page, sent } = await openEditor(browser);
    await sendReadySequence(page);
    for (const [index, value] of row.start ?? []) await page.evaluate(calls.spvfd(index, value));
    sent.length = 0;
    await row.act(page);
    await page.clock.runFor(100); // frames that might still send
    await settle(page);
    assert.equal(heard(sent), row.heard, row.gesture);
    await page.close();
  }
});

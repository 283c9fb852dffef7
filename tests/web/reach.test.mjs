// Every control within reach at every size the resize handle allows: a window smaller than
// the layout scrolls (wheel over a part that is no control, keyboard), each control can be
// brought into view that way and operated there, and the handle is always on screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchBrowser, openEditor, sendReadySequence, calls, controlValue, spvfuiSent, taggedMessages, settle, artifactPath,
} from './browser.mjs';
import { eventually } from './relay.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const SIZES = [[1024, 768], [1020, 765], [820, 615], [512, 384]];
const KNOBS = [['amount', 0], ['range', 1], ['sharpness', 2], ['mix', 3], ['hp-detector', 4], ['lp-detector', 5], ['attack', 6], ['release', 7]];
const SWITCHES = [['auto-time', 8], ['lookahead', 9]];
const LISTS = [['ms-mode', 10], ['listen-mode', 11]];
// The shell's left padding: page, not control, at every scroll position.
const MARGIN_X = 3;

const scrollTop = (page) => page.evaluate(() => document.scrollingElement.scrollTop);

// Runs the action and waits until the scroll it starts has come to rest: a key pressed while
// an earlier scroll still runs may be lost.
async function scrollWith(page, action, what) {
  await page.evaluate(() => {
    window.__scrollEnd = new Promise((resolve) => document.addEventListener('scrollend', resolve, { once: true }));
  });
  await action();
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no scroll: ${what}`)), 10000); });
  try {
    await Promise.race([page.evaluate(() => window.__scrollEnd), late]);
  } finally {
    clearTimeout(timer);
  }
}

// The element's box once it lies wholly inside the window, wheeling over the margin to get
// it there; and the element is the one a pointer at its centre reaches (nothing covers it).
async function wheelIntoView(page, id, height) {
  for (let turn = 0; turn < 40; turn++) {
    const box = await page.locator(`#${id}`).boundingBox();
    if (box.y >= 0 && box.y + box.height <= height) {
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      const hit = await page.evaluate(([px, py, target]) => {
        const el = document.elementFromPoint(px, py);
        return !!el && !!el.closest(`#${target}`);
      }, [x, y, id]);
      assert.ok(hit, `#${id} is covered at ${x}, ${y}`);
      return { x, y };
    }
    await page.mouse.move(MARGIN_X, height / 2);
    await scrollWith(page, () => page.mouse.wheel(0, box.y < 0 ? -120 : 120), `wheel toward #${id}`);
  }
  throw new Error(`#${id} never came into view`);
}

async function closeDialog(page, id) {
  await page.keyboard.press('Escape');
  await page.clock.runFor(1000);
  await eventually(() => page.locator(`#${id}`).isHidden(), { what: `#${id} to close` });
}

for (const [width, height] of SIZES) {
  test(`at ${width} x ${height} every control can be scrolled into view and operated`, async () => {
    const { page, sent } = await openEditor(browser, { width, height });
    await sendReadySequence(page);
    await page.evaluate(calls.spvfd(8, 0)); // Auto Time off: Attack and Release take input
    await page.clock.runFor(100);
    const extent = await page.evaluate(() => ({ scroll: document.scrollingElement.scrollHeight, client: document.scrollingElement.clientHeight,
      wide: document.scrollingElement.scrollWidth > document.scrollingElement.clientWidth }));
    assert.equal(extent.wide, false, 'nothing sticks out sideways');
    if (width === 1024) assert.equal(extent.scroll, extent.client, 'nothing scrolls at the editor size');
    else assert.ok(extent.scroll > extent.client, 'the smaller window scrolls');
    await page.screenshot({ path: artifactPath(`reach-${width}x${height}.png`) });
    sent.length = 0;

    for (const [id, index] of KNOBS) {
      const at = await wheelIntoView(page, id, height);
      const top = await scrollTop(page);
      await page.mouse.move(at.x, at.y);
      await page.mouse.wheel(0, (await controlValue(page, id)) > 0.5 ? 100 : -100);
      await page.clock.runFor(20);
      assert.equal(spvfuiSent(sent, index).length, 1, `the ${id} knob takes the wheel`);
      assert.equal(await scrollTop(page), top, `the wheel over ${id} does not scroll the page`);
    }
    for (const [id, index] of SWITCHES) {
      const at = await wheelIntoView(page, id, height);
      await page.mouse.click(at.x, at.y);
      await settle(page);
      assert.equal(spvfuiSent(sent, index).length, 1, `the ${id} switch toggles`);
    }
    for (const [id, index] of LISTS) {
      await wheelIntoView(page, id, height);
      await page.selectOption(`#${id}`, '2');
      await settle(page);
      assert.deepEqual(spvfuiSent(sent, index).map((m) => m.value), [1], `the ${id} list chooses`);
    }
    for (const [id, dialog] of [['btn-load-preset', 'presetModal'], ['btn-save-preset', 'savePresetModal']]) {
      const at = await wheelIntoView(page, id, height);
      await page.mouse.click(at.x, at.y);
      await page.clock.runFor(1000);
      await eventually(() => page.locator(`#${dialog}.show`).isVisible(), { what: `#${dialog}` });
      await closeDialog(page, dialog);
    }
    const bypass = await wheelIntoView(page, 'btn-bypass', height);
    await page.mouse.click(bypass.x, bypass.y);
    await settle(page);
    assert.deepEqual(spvfuiSent(sent, 13).map((m) => m.value), [1], 'Bypass switches on');

    // The handle stays in the window's corner wherever the page is scrolled to.
    const handle = await page.evaluate(() => {
      const box = document.querySelector('.dravelune-resize-handle').getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      return { x, y, right: box.right, bottom: box.bottom, hit: document.elementFromPoint(x, y)?.className };
    });
    assert.deepEqual([handle.right, handle.bottom, handle.hit], [width, height, 'dravelune-resize-handle']);
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(900, 700);
    await page.mouse.move(2500, 700);
    await page.mouse.up();
    await settle(page);
    assert.deepEqual(taggedMessages(sent, -99).map((m) => JSON.parse(m.text)), [{ x: 900, y: 675 }, { x: 2048, y: 1536 }],
      'the handle grows the window up to twice the editor size, whatever size it opened at');
    await page.close();
  });
}

test('the keyboard and the wheel over a part that is no control scroll a small window', async () => {
  const { page } = await openEditor(browser, { width: 512, height: 384 });
  await sendReadySequence(page);
  const max = await page.evaluate(() => document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight);
  await page.mouse.click(MARGIN_X, 192); // the page, not a control, has the keyboard
  await scrollWith(page, () => page.keyboard.press('End'), 'End');
  assert.equal(await scrollTop(page), max);
  await scrollWith(page, () => page.keyboard.press('Home'), 'Home');
  assert.equal(await scrollTop(page), 0);
  await page.mouse.move(256, 100); // over the chart
  await scrollWith(page, () => page.mouse.wheel(0, 240), 'the wheel over the chart');
  assert.ok((await scrollTop(page)) > 0);
  await page.close();
});

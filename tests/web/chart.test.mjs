// The spectrum chart: decay, tilt, the gain-reduction layer, the floor and its labels, the
// tooltip, frames drawn only when the picture changes, numbers clamped to what it can draw;
// and the grid-only chart of a browser without WebGL.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, sendReadySequence, calls, artifactPath } from './browser.mjs';
import { eventually } from './relay.mjs';

const FREQS = Array.from({ length: 256 }, (_, i) => 20 * Math.pow(1000, i / 255));

function spectrum({ input, output, gr, freqs = FREQS } = {}) {
  const fill = (v) => freqs.map(() => v);
  return { fftSize: 8192, freqs, gr: gr ?? fill(0), input: input ?? fill(-120), output: output ?? fill(-120), sampleRate: 48000.0 };
}

const valuesAt = (page, layer, index) => page.evaluate(([l, i]) => document.chart.currentValues(l)[i], [layer, index]);

describe('with WebGL', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser.close(); });

  async function editor(info, options = {}) {
    const e = await openEditor(browser, options);
    await sendReadySequence(e.page, info);
    return e;
  }

  test('a -20 dB spike falls in a straight line to the floor in 600 ms; lower values are ignored, higher ones restart', async () => {
    const { page, consoleErrors } = await editor();
    const spike = FREQS.map((_, i) => (i === 100 ? -20 : -120));
    await page.evaluate(calls.samfd(200, spectrum({ input: spike })));
    const table = [[0, -20], [150, -45], [150, -70], [150, -95], [150, -120], [100, -120]];
    for (const [advance, expected] of table) {
      await page.clock.runFor(advance);
      assert.ok(Math.abs((await valuesAt(page, 'input', 100)) - expected) < 1e-6, `expected ${expected}`);
    }
    await page.evaluate(calls.samfd(200, spectrum({ input: spike })));
    await page.clock.runFor(150);
    await page.evaluate(calls.samfd(200, spectrum({ input: FREQS.map((_, i) => (i === 100 ? -60 : -120)) })));
    assert.ok(Math.abs((await valuesAt(page, 'input', 100)) + 45) < 1e-6, 'a lower value during the fall is ignored');
    await page.evaluate(calls.samfd(200, spectrum({ input: FREQS.map((_, i) => (i === 100 ? -30 : -120)) })));
    assert.ok(Math.abs((await valuesAt(page, 'input', 100)) + 30) < 1e-6, 'a higher value restarts the fall');
    await page.clock.runFor(300);
    assert.ok(Math.abs((await valuesAt(page, 'input', 100)) + 75) < 1e-6, 'falls from the new peak');
    assert.deepEqual(consoleErrors, []);
    await page.close();
  });

  test('tilt -3 dB/oct raises nothing at 20 Hz, lowers 1280 Hz by 18 dB and leaves silence flat; gr has no tilt', async () => {
    const { page } = await editor({ tilt: -3.0 });
    const freqs = [20, 1280, 640];
    await page.evaluate(calls.samfd(200, spectrum({ freqs, input: [-40, -40, -120], gr: [6, 6, 6] })));
    const tilted = await page.evaluate(() => ['input', 'gr'].map((id) => document.chart.layers.get(id).tiltedValues));
    assert.deepEqual(tilted[0], [-40, -58, -120]);
    assert.deepEqual(tilted[1], [-6, -6, -6]);
    await page.close();
  });

  test('gain reduction hangs from the top: 30 dB draws at -24 (the bottom), a negative value at 0', async () => {
    const { page } = await editor();
    await page.evaluate(calls.samfd(200, spectrum({ freqs: [100, 1000, 5000], input: [-120, -120, -120], output: [-120, -120, -120], gr: [30, -5, 12] })));
    const got = await page.evaluate(() => {
      const c = document.chart;
      const v = c.currentValues('gr');
      return { values: v.map((x) => x + 0), y: v.map((x) => c.yForDb(x, 'gr')), top: c.margin.top, bottom: c.cssHeight - c.margin.bottom };
    });
    assert.deepEqual(got.values, [-24, 0, -12]);
    assert.ok(Math.abs(got.y[0] - got.bottom) < 1e-9 && Math.abs(got.y[1] - got.top) < 1e-9);
    await page.close();
  });

  test('the floor from the preferences sets the default scale and its labels', async () => {
    for (const floor of [-60, -144]) {
      const { page } = await editor({ dbRange: floor });
      const got = await page.evaluate(() => ({ labels: document.chart.gridLabels.get('default'), step: document.chart.gridStep, min: document.chart.scale('default').minDb }));
      assert.equal(got.min, floor);
      assert.equal(got.labels[0], 0);
      const last = got.labels.at(-1);
      assert.ok(last >= floor && last - got.step < floor, `last label ${last} with step ${got.step}`);
      assert.deepEqual(got.labels, got.labels.map((_, i) => -i * got.step).map((x) => x + 0));
      await page.close();
    }
  });

  test('the tooltip reads frequency and level under the pointer after 500 ms', async () => {
    const { page } = await editor();
    const at = await page.evaluate(() => {
      const c = document.chart;
      const rect = c.getDomElement().getBoundingClientRect();
      return { left: rect.left, top: rect.top, x440: c.xForFrequency(440), y: c.yForDb(-36.5), plotLeft: c.margin.left, plotTop: c.margin.top };
    });
    const cases = [
      { x: at.left + at.x440, y: at.top + at.y, hz: 440, db: -36.5 },
      { x: Math.ceil(at.left + at.plotLeft), y: Math.ceil(at.top + at.plotTop), hz: 20, db: 0 },
    ];
    for (const c of cases) {
      await page.mouse.move(5, 760);
      assert.equal(await page.locator('.dravelune-chart-tooltip').isVisible(), false, 'leaving the chart hides it');
      await page.mouse.move(c.x, c.y);
      await page.clock.runFor(400);
      assert.equal(await page.locator('.dravelune-chart-tooltip').isVisible(), false, 'not before 500 ms');
      await page.clock.runFor(150);
      const text = await page.locator('.dravelune-chart-tooltip').textContent();
      const m = text.match(/^(\d+)Hz, (-?\d+\.\d)dB$/);
      assert.ok(m, `tooltip text "${text}"`);
      assert.ok(Math.abs(Number(m[1]) - c.hz) / c.hz < 0.01, text);
      assert.ok(Math.abs(Number(m[2]) - c.db) <= 0.5, text);
    }
    await page.close();
  });

  // Counts the WebGL clears and draws and the animation frames asked for.
  const countCalls = () => {
    window.__calls = { clear: 0, drawArrays: 0, frames: 0 };
    for (const name of ['clear', 'drawArrays']) {
      const original = WebGLRenderingContext.prototype[name];
      WebGLRenderingContext.prototype[name] = function (...args) {
        window.__calls[name]++;
        return original.apply(this, args);
      };
    }
    const request = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => {
      window.__calls.frames++;
      return request.call(window, callback);
    };
  };
  const counted = (page) => page.evaluate(() => ({ ...window.__calls }));
  const since = (now, then) => ({ clear: now.clear - then.clear, drawArrays: now.drawArrays - then.drawArrays, frames: now.frames - then.frames });
  const IDLE = { clear: 0, drawArrays: 0, frames: 0 };

  async function idleFor(page, ms, what) {
    const start = await counted(page);
    await page.clock.runFor(ms);
    assert.deepEqual(since(await counted(page), start), IDLE, `${what}: no WebGL call and no animation frame`);
  }

  // What the chart shows, as a screenshot of it.
  async function chartPicture(page) {
    const box = await page.locator('#spectrum-chart').boundingBox();
    return page.screenshot({ clip: box });
  }

  // The picture on screen is the one a frame drawn now gives.
  async function assertEveryFramePicture(page, what) {
    const shown = await chartPicture(page);
    await page.evaluate(() => document.chart.repaint());
    assert.ok(shown.equals(await chartPicture(page)), `${what}: the picture is the one a new frame draws`);
  }

  test('frames are drawn only while the picture changes: idle, the chart makes no WebGL call and asks for no frame', async () => {
    const { page, consoleErrors } = await editor({}, { initScript: countCalls });
    await page.clock.runFor(1000);
    await idleFor(page, 3000, 'after start-up');

    const spike = FREQS.map((_, i) => (i === 100 ? -20 : -120));
    let start = await counted(page);
    await page.evaluate(calls.samfd(200, spectrum({ input: spike, gr: FREQS.map(() => 6) })));
    await page.clock.runFor(300);
    const falling = since(await counted(page), start);
    assert.ok(falling.clear >= 15 && falling.drawArrays >= 3 * falling.clear, `a frame per animation frame while falling: ${JSON.stringify(falling)}`);
    await page.clock.runFor(400); // the fall of 600 ms is over
    await idleFor(page, 3000, 'after the fall');
    await assertEveryFramePicture(page, 'after the fall');

    // The gain reduction does not decay: its new values draw one frame.
    start = await counted(page);
    await page.evaluate(calls.samfd(200, spectrum({ gr: FREQS.map(() => 9) })));
    await page.clock.runFor(100);
    assert.equal(since(await counted(page), start).clear, 1, 'one frame for values without decay');
    await idleFor(page, 1000, 'values that moved no curve');
    await page.evaluate(calls.samfd(200, spectrum({ gr: FREQS.map(() => 9) })));
    await idleFor(page, 1000, 'the same values again');

    // A theme or a new size draws once, then nothing.
    for (const [what, change] of [
      ['a theme change', () => page.evaluate(() => handleUIModeChange(1))],
      ['a new size', async () => {
        const width = await page.evaluate(() => document.chart.cssWidth);
        await page.setViewportSize({ width: 900, height: 675 });
        await eventually(() => page.evaluate((w) => document.chart.cssWidth !== w, width), { what: 'the chart to take the new size' });
      }],
    ]) {
      start = await counted(page);
      await change();
      await page.clock.runFor(100);
      assert.ok(since(await counted(page), start).clear >= 1, `${what} draws`);
      await idleFor(page, 1000, `after ${what}`);
      await assertEveryFramePicture(page, `after ${what}`);
    }
    assert.deepEqual(consoleErrors, []);
    await page.close();
  });

  test('a hidden document draws nothing; shown again, it draws the picture of that moment', async () => {
    const { page } = await editor({}, { initScript: countCalls });
    await page.clock.runFor(1000);
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    const start = await counted(page);
    await page.evaluate(calls.samfd(200, spectrum({ input: FREQS.map(() => -40), gr: FREQS.map(() => 3) })));
    await page.clock.runFor(300);
    assert.ok(Math.abs((await valuesAt(page, 'input', 10)) + 80) < 1e-6, 'the values fall all the same');
    await page.evaluate(() => handleUIModeChange(1));
    await page.clock.runFor(100);
    assert.deepEqual(since(await counted(page), start), IDLE, 'nothing drawn while hidden');

    await setHidden(false);
    await page.clock.runFor(20);
    assert.ok(since(await counted(page), start).clear >= 1, 'shown again, it draws');
    await page.clock.runFor(400);
    await idleFor(page, 1000, 'after the fall');
    await assertEveryFramePicture(page, 'shown again');
    await page.screenshot({ path: artifactPath('chart-shown-again-1024x768.png') });
    await page.close();
  });

  test('the chart clamps what it is given to what it can draw, without throwing or stalling', async () => {
    const { page, consoleErrors } = await editor();
    // The floor as the plug-in information gives it.
    for (const [dbRange, floor] of [[-1e308, -240], [-1e6, -240], [0, -1], [-0.5, -1], [-90, -90]]) {
      await page.evaluate(calls.samfd(-2, { dbRange }));
      const got = await page.evaluate(() => ({ min: document.chart.scale('default').minDb, labels: (document.chart.gridLabels.get('default') || []).length }));
      assert.equal(got.min, floor, `dbRange ${dbRange}`);
      assert.ok(got.labels >= 1 && got.labels <= 81, `dbRange ${dbRange}: ${got.labels} labels`);
    }
    const got = await page.evaluate(() => {
      const c = document.chart;
      c.setMindB(-Infinity);
      const lowest = c.scale('default').minDb;
      c.setMindB(NaN);
      const kept = c.scale('default').minDb;
      c.addScale('wide', { minDb: -1e308, maxDb: 1e308 });
      c.updatePreferences({ decayTime: 1e308 });
      c.updateSpectrum('input', new Float64Array(1e6).fill(-30));
      c.updateSpectrum('gr', { length: 1e12 });
      return { lowest, kept, wide: c.scale('wide'), decay: c.decayTime, points: c.layers.get('input').points.length, plot: Math.floor(c.plotWidth()),
        labels: c.gridLabels.get('wide').length };
    });
    assert.equal(got.lowest, -240);
    assert.equal(got.kept, -240, 'a floor that is no number changes nothing');
    assert.deepEqual([got.wide.minDb, got.wide.maxDb], [0, 240]);
    assert.ok(got.labels <= 81, `${got.labels} labels on the wide scale`);
    assert.equal(got.decay, 60000);
    assert.equal(got.points, got.plot, 'a long curve is reduced to the plot width');
    await page.clock.runFor(100);
    assert.deepEqual(consoleErrors, []);
    await page.close();
  });
});

describe('without WebGL', () => {
  let browser;
  before(async () => { browser = await launchBrowser({ webgl: false }); });
  after(async () => { await browser.close(); });

  test('only the grid is drawn; values are accepted and the rest of the page works', async () => {
    const logs = [];
    const { page, sent, consoleErrors } = await openEditor(browser);
    page.on('console', (m) => logs.push(m.text()));
    await sendReadySequence(page);
    await page.clock.runFor(100);
    await page.evaluate(calls.samfd(200, spectrum({ input: FREQS.map(() => -50) })));
    const state = await page.evaluate(() => {
      const c = document.chart;
      const grid = c.gridCanvas.getContext('2d').getImageData(0, 0, c.gridCanvas.width, c.gridCanvas.height).data;
      let inked = 0;
      for (let i = 3; i < grid.length; i += 4) if (grid[i] > 0) inked++;
      return { gl: c.gl !== null, curveShown: getComputedStyle(c.curveCanvas).display !== 'none', inked, value: c.currentValues('input')[10], labels: c.gridLabels.get('default').length };
    });
    assert.equal(state.gl, false);
    assert.equal(state.curveShown, false);
    assert.ok(state.inked > 1000, 'grid drawn');
    assert.ok(state.labels > 3);
    assert.ok(Math.abs(state.value + 50) < 1e-6);
    await page.evaluate(calls.spvfd(0, 0.5));
    await page.dblclick('#amount');
    assert.equal(sent.filter((m) => m.msg === 'SPVFUI' && m.paramIdx === 0).length, 1);
    assert.deepEqual(consoleErrors, []);
    await page.close();
  });

  test('the page says why the curves are missing', async () => {
    const logs = [];
    const { page } = await openEditor(browser, { initScript: () => {} });
    page.on('console', (m) => logs.push(m.text()));
    await page.evaluate(calls.samfd(-1, { id: 'params', params: [] }));
    assert.ok(logs.includes('WebGL not available for spectrum chart'), logs.join('\n'));
    await page.close();
  });
});

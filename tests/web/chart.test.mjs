// The spectrum chart: decay, tilt, the gain-reduction layer, the floor and its labels, the
// tooltip; and the grid-only chart of a browser without WebGL.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, sendReadySequence, calls } from './browser.mjs';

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

  async function editor(info) {
    const e = await openEditor(browser);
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
